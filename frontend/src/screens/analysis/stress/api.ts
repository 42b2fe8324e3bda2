// The stress endpoints as typed calls.
import { api, query } from "../../../api/client.ts";

export interface StressRow {
  holding_id: number;
  symbol: string;
  asset_type: string;
  ccy: string;
  mv_before_thb: number;
  mv_after_thb: number;
  delta_thb: number;
  delta_pct: number;
  class_shock_pct: number;
  fx_impact_pct: number;
}

export interface StressResult {
  label?: string;
  total_mv_before_thb: number;
  total_mv_after_thb: number;
  total_delta_thb: number;
  total_delta_pct: number;
  rows: StressRow[];
}

export interface CustomShocks {
  by_class: Record<string, number>;
  fx_thb_strengthen_pct: number;
}

const P = "/api/portfolio";

export const stressApi = {
  all: () => api.get<{ scenarios: Record<string, StressResult> }>(`${P}/stress${query({})}`),
  custom: (shocks: CustomShocks) => api.post<StressResult>(`${P}/stress/custom`, shocks),
};
