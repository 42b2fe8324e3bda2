// The tax-shelter, realised-gain, alert, core-satellite and bond endpoints with the shapes
// they answer, kept apart from endpoints.ts so the analysis areas can grow side by side.
import { api, query } from "./client.ts";

const P = "/api/portfolio";

export type ShelterCode = "LTF" | "RMF" | "SSF" | "TESG" | "PVD" | "none";

export interface ShelterRow {
  holding_id: number;
  symbol: string;
  name: string;
  asset_type: string;
  shelter: ShelterCode;
  shelter_label: string;
  lock_until: string | null;
  days_until_unlock: number | null;
  unlocked: boolean;
  us_withholding_15pct: boolean;
}

export interface ShelterStatus {
  holdings: ShelterRow[];
  shelters: Record<ShelterCode, { min_years: number; label: string }>;
}

export interface RealizedRow {
  date: string;
  holding_id: number;
  symbol: string;
  units: number;
  proceeds_native: number;
  cost_basis_native: number | null;
  realized_gain_native: number | null;
  ccy: string;
}

export interface Realized {
  year: number | null;
  transactions: RealizedRow[];
  count: number;
  total_proceeds_native: number;
  total_realized_gain_native: number;
  note: string;
}

export interface Withholding {
  us_holdings: Array<{ symbol: string; name: string; qty: number; withholding_rate: number; note: string }>;
  count: number;
}

export type Severity = "info" | "warn" | "critical";

export interface Alert {
  severity: Severity;
  kind: string;
  title: string;
  detail: string;
  days: number;
  symbol: string | null;
  holding_id?: number;
}

export interface AlertList {
  count: number;
  by_severity: Record<Severity, number>;
  alerts: Alert[];
  note: string;
}

export type BucketName = "core" | "satellite";

export interface BucketRow {
  holding_id: number;
  symbol: string;
  display_name: string;
  asset_type: string;
  mv_thb: number;
  pct_portfolio: number;
  bucket: BucketName;
  bucket_source: "manual_override" | "default_heuristic";
  pl_thb: number | null;
  pl_pct: number | null;
  native_ccy: string;
}

export interface Bucket {
  rows: BucketRow[];
  mv_thb: number;
  pct_portfolio: number;
  count: number;
}

export interface CoreSatelliteSplit {
  core: Bucket;
  satellite: Bucket;
  total_thb: number;
  target_core_pct: number;
  target_satellite_pct: number;
}

export interface BondRow {
  holding_id: number;
  symbol: string;
  name: string;
  missing: string[];
  note?: string;
  quantity?: number;
  coupon_rate_pct?: number | null;
  maturity_date?: string;
  face_value?: number;
  days_to_maturity?: number;
  years_to_maturity?: number;
  ytm_pct?: number | null;
  modified_duration?: number | null;
  next_coupon_in_days?: number | null;
  annual_coupon_income_native?: number | null;
  ccy?: string;
}

export interface BondAnalytics {
  today: string;
  bonds: BondRow[];
  count: number;
  total_annual_coupon_thb: number;
  weighted_duration: number | null;
}

export interface TodayBreach {
  source: "health" | "alert";
  severity: "warn" | "info";
  title: string;
  detail: string;
  action: string;
}

export interface TodayEvent {
  type: string;
  date: string;
  days_until: number;
  title: string;
  detail: string;
}

export interface TodayAnswer {
  generated_at: string;
  top_breach: TodayBreach | null;
  nearest_event: TodayEvent | null;
  macro_flag: null;
}

export const taxAlerts = {
  shelterStatus: () => api.get<ShelterStatus>(`${P}/tax/shelter-status`),
  putShelter: (holdingId: number, body: { shelter: ShelterCode; lock_until: string | null }) =>
    api.put<{ by_holding_id: Record<string, { shelter: ShelterCode; lock_until: string | null }> }>(`${P}/tax/shelter/${holdingId}`, body),
  realized: (year?: number) => api.get<Realized>(`${P}/tax/realized${query({ year })}`),
  withholding: () => api.get<Withholding>(`${P}/tax/withholding`),
  alerts: () => api.get<AlertList>(`${P}/alerts`),
  today: () => api.get<TodayAnswer>(`${P}/today`),
  coreSatellite: () => api.get<CoreSatelliteSplit>(`${P}/core-satellite`),
  setBucket: (holdingId: number, bucket: BucketName) =>
    api.put<{ holding_id: number; bucket: BucketName }>(`${P}/core-satellite/${holdingId}`, { bucket }),
  clearBucket: (holdingId: number) =>
    api.remove<{ holding_id: number; removed: BucketName | null }>(`${P}/core-satellite/${holdingId}`),
  bonds: () => api.get<BondAnalytics>(`${P}/bonds/analytics`),
};
