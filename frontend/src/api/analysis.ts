// The analysis endpoints of the policy, health and sector screens, with their answers' types.
import { api } from "./client.ts";

const P = "/api/portfolio";

export interface Policy {
  by_asset_type?: Record<string, number>;
  drift_threshold_pct?: number;
  theory?: string;
  theory_explanation?: string;
  rebalance_basis?: string;
  notes?: string;
  [key: string]: unknown;
}

export interface DriftRow {
  asset_type: string;
  target_pct: number;
  actual_pct: number;
  drift_pp: number;
  actual_thb: number;
  target_thb: number;
  gap_thb: number;
  breach: boolean;
}

export interface PlanUse {
  asset_type: string;
  amount_thb: number;
  funded_by: { asset_type: string; amount_thb: number }[];
  shortfall_thb: number;
}

export interface RebalancePlan {
  sources: { asset_type: string; amount_thb: number; from_pct: number; to_pct: number }[];
  uses: PlanUse[];
  total_sources_thb: number;
  total_uses_thb: number;
  shortfall_thb: number;
  surplus_thb: number;
  balanced: boolean;
  note: string;
}

export interface Rebalance {
  ips: Policy;
  error?: string;
  drift_threshold_pct?: number;
  productive_nav_thb?: number;
  excluded_real_estate_thb?: number;
  drift: DriftRow[];
  suggestions: { asset_type: string; action: string; amount_thb: number; from_pct: number; to_pct: number }[];
  rebalance_plan?: RebalancePlan;
  any_breach?: boolean;
  note?: string | null;
}

export interface HealthComponent {
  score: number;
  max_score?: number;
  status: "green" | "yellow" | "red";
  details: string;
}

export interface HealthSuggestion {
  kind: string;
  action: string;
  amount_thb: number;
  urgency: "high" | "medium" | "low";
  expected_lift_pts: number;
  reasoning: string;
  theory: string;
  explanation: string;
  asset_type?: string;
  symbol?: string;
  sector?: string;
}

export interface Health {
  score: number;
  max_score: number;
  grade: string;
  overall_status: "green" | "yellow" | "red";
  components: Record<string, HealthComponent>;
  rebalance_suggestions: HealthSuggestion[];
}

export interface SectorHolding {
  holding_id: number;
  symbol: string;
  display_name: string;
  asset_type: string;
  sector: string;
  source: string;
  mv_thb: number;
  pct_portfolio: number;
}

export interface Sectors {
  total_thb: number;
  equity_total_thb: number;
  by_sector: { sector: string; value_thb: number; pct_portfolio: number }[];
  by_sector_equity: { sector: string; value_thb: number; pct_equity: number; pct_portfolio: number }[];
  top_sector: string | null;
  top_equity_sector: string | null;
  holdings: SectorHolding[];
  concentration_warning: boolean;
}

export interface LookThrough {
  proj_id: string;
  top5_covered_pct: number;
  sectors: { sector: string; pct_of_top5: number; abs_ratio: number }[];
  dominant_sector: string | null;
  dominant_pct_of_top5: number;
  unknown_pct_of_top5: number;
  details?: { name: string; ratio_pct: number; sector: string | null; source: string }[];
  available: boolean;
}

export interface FundFees {
  mf_total_thb: number;
  weighted_ter_pct: number | null;
  annual_fee_drag_thb: number;
  ten_year_drag_thb: number;
  funds_with_ter_data: number;
  funds_total: number;
  per_fund: { symbol: string; mv_thb: number; ter_pct: number | null; annual_fee_thb: number | null }[];
}

export interface FundInsight {
  holding_id: number;
  symbol: string;
  display_name: string;
  ter_pct: number | null;
  fees_as_of: string | null;
  top5: { rank: number; name: string; ratio_pct: number }[];
  dividend_policy: string | null;
}

export const analysis = {
  policy: () => api.get<Policy>(`${P}/ips`),
  savePolicy: (policy: Policy) => api.put<Policy>(`${P}/ips`, policy),
  rebalance: () => api.get<Rebalance>(`${P}/rebalance`),
  health: () => api.get<Health>(`${P}/health`),
  sectors: () => api.get<Sectors>(`${P}/sectors`),
  refreshSectors: () => api.post<{ refreshed: number; skipped: number }>(`${P}/sectors/refresh`),
  setSector: (id: number, sector: string) => api.put<{ holding_id: number; sector: string }>(`${P}/sectors/${id}`, { sector }),
  clearSector: (id: number) => api.remove<{ holding_id: number; removed: string | null }>(`${P}/sectors/${id}`),
  lookThrough: (id: number) => api.get<LookThrough>(`${P}/funds/${id}/lookthrough`),
  fundInsights: () => api.get<{ funds: FundInsight[]; count: number }>(`${P}/funds/insights`),
  fundFees: () => api.get<FundFees>(`${P}/funds/ter`),
};
