// The shapes of the server's answers, as far as the screens read them.

export interface HoldingView {
  id: number;
  asset_type: string;
  symbol: string;
  display_name: string;
  quantity: number;
  native_ccy: string;
  avg_cost_native: number;
  current_price_native: number | null;
  market_value_native: number | null;
  market_value_thb: number | null;
  cost_total_native: number;
  cost_total_thb: number;
  unrealized_pl_native: number | null;
  unrealized_pl_thb: number | null;
  unrealized_pl_pct: number | null;
  price_source: string;
  price_stale: boolean;
  notes: string | null;
  proj_id: string | null;
  fund_class_name: string | null;
  coupon_rate: number | null;
  face_value: number | null;
  maturity_date: string | null;
  coupon_frequency: number | null;
  bond_type: string | null;
  issuer: string | null;
  interest_rate_pct: number | null;
  gold_kind: string | null;
  rent_monthly_gross: number | null;
  rent_monthly_net: number | null;
  is_occupied: boolean | null;
  occupancy_status: string | null;
  lease_start_date?: string | null;
  lease_end_date?: string | null;
  // Real-estate holdings with an active lease only; null otherwise.
  rent_period?: RentPeriod | null;
  current_price_native_override: number | null;
  cumulative_distributions_thb: number;
  total_return_thb: number | null;
  total_return_pct: number | null;
  change_pct_1d: number | null;
  error: string | null;
  // When the server names the day of the price; absent from today's payload.
  price_date?: string | null;
}

export interface AssetBucket {
  count: number;
  market_value_thb: number;
  cost_thb: number;
  pl_thb: number;
  pl_pct: number;
  pct_of_portfolio: number;
  daily_pl_thb?: number;
  daily_pl_pct?: number | null;
}

export interface CashFlow {
  income_monthly_thb: number;
  expense_monthly_thb: number;
  debt_payment_monthly_thb: number;
  net_monthly_thb: number;
  liquid_thb: number;
  coverage_months: number | null;
}

export interface Summary {
  total_market_value_thb: number;
  total_cost_thb: number;
  total_unrealized_pl_thb: number;
  total_unrealized_pl_pct: number;
  total_assets_thb: number;
  total_liabilities_thb: number;
  net_worth_thb: number;
  by_asset_type: Record<string, AssetBucket>;
  cashflow: CashFlow | null;
}

export interface Payload {
  summary: Summary;
  holdings: HoldingView[];
  // When the server says when its prices were read (seconds since the epoch).
  ts?: number;
}

export interface Transaction {
  id: number;
  holding_id: number;
  type: string;
  state: string;
  order_date: string | null;
  units: number | null;
  amount_native: number | null;
  nav_used: number | null;
  fees_native: number | null;
  swap_pair_id: string | null;
  confirmation_no: string | null;
  notes: string | null;
  created_at: string | null;
}

export interface GoldPrices {
  bar_buy?: number | null;
  bar_sell?: number | null;
  ornament_buy?: number | null;
  ornament_sell?: number | null;
  updated?: string | null;
  error?: string;
}

export interface GoldHistory {
  days: number;
  series: Array<{ date: string; price_thb: number }>;
}

export interface IndexItem {
  symbol: string;
  name: string;
  price: number | null;
  change_pct: number | null;
}

export interface FundResult {
  proj_id: string;
  proj_abbr_name?: string | null;
  proj_name_th?: string | null;
  proj_name_en?: string | null;
  fund_class_name?: string | null;
  comp_name_en?: string | null;
  comp_name_th?: string | null;
}

export interface TickerResult {
  symbol: string;
  name?: string | null;
  exchange?: string | null;
  type?: string | null;
}

export interface AppSettings {
  backup_dir: string;
  backup_retention_days: number;
  [key: string]: unknown;
}

export interface VersionInfo {
  version: string;
  platform: string;
}

export interface UpdateCheck {
  current: string;
  latest: string | null;
  update_available: boolean;
  force_update: boolean;
  download_url: string | null;
  notes: string | null;
  released_at: string | null;
  error: string | null;
}

export interface TradeResult {
  id: number;
  state: string;
  units: number | null;
  nav_used: number | null;
  amount_native: number | null;
}

export interface SwapResult {
  swap_pair_id: string;
  out: { id: number; holding_id: number; units: number; nav: number | null };
  in: { id: number; holding_id: number; units: number; nav: number | null };
}

// One portfolio snapshot of GET /history.
export interface HistoryPoint {
  date: string;
  total_mv_thb: number;
  total_cost_thb: number;
  holdings_count: number;
  net_external_flow_thb: number;
}

// One holding snapshot of GET /holdings/{id}/history.
export interface HoldingHistoryPoint {
  date: string;
  symbol: string;
  quantity: number;
  price_native: number | null;
  native_ccy: string;
  mv_native: number | null;
  mv_thb: number;
  cost_total_thb: number;
  price_source: string;
}

// Returns of one period, as fractions (0.05 = 5 %). Without any snapshot only `period` and
// nulls are sent.
export interface PeriodReturns {
  period: string;
  start: string | null;
  end: string | null;
  days?: number;
  start_mv_thb?: number;
  end_mv_thb?: number;
  external_flow_thb?: number;
  twr: number | null;
  twr_annualized?: number | null;
  mwr_annualized: number | null;
}

export interface DatedValue {
  date: string;
  value: number;
}

// The portfolio against a benchmark, both rebased to 100; `error` says why figures are missing.
export interface BenchmarkComparison {
  benchmark?: string;
  benchmark_label?: string;
  period?: string;
  error?: string;
  start?: string;
  end?: string;
  days?: number;
  portfolio_twr?: number | null;
  portfolio_twr_annualized?: number | null;
  benchmark_total_return?: number | null;
  benchmark_annualized?: number | null;
  alpha_total?: number | null;
  alpha_annualized?: number | null;
  tracking_error_annualized?: number | null;
  portfolio?: DatedValue[];
  benchmark_series?: DatedValue[];
}

export interface Drawdown {
  max_dd_pct: number;
  peak_date: string;
  trough_date: string;
  current_dd_pct: number | null;
  current_peak_date: string;
}

// Risk figures; with too few snapshots only `error` and `period`.
export interface RiskFigures {
  period: string;
  error?: string;
  start?: string;
  end?: string;
  obs_days?: number;
  vol_annualized_pct?: number | null;
  total_return?: number | null;
  annualized_return?: number | null;
  sharpe_ratio?: number | null;
  sortino_ratio?: number | null;
  max_drawdown?: Drawdown;
  beta_vs_benchmark?: number | null;
  benchmark_ticker?: string;
  risk_free_used?: number;
}

// ---- property and side ledgers ----

export interface RentPeriod {
  next_to_mark_period_start: string | null;
  next_to_mark_due_date: string | null;
  days_until_next_due: number;
  balance_periods: number;
  is_paid_current: boolean;
  is_overdue: boolean;
}

export interface LeaseContract {
  id: number;
  holding_id: number;
  start_date: string;
  end_date: string | null;
  rent_monthly: number;
  broker_fee: number | null;
  tenant_note: string | null;
  agent_note: string | null;
  ended_early: boolean;
  ended_date: string | null;
  status: "upcoming" | "active" | "expired";
}

export interface LeasePayment {
  id: number;
  lease_contract_id: number;
  period_start: string;
  due_date: string;
  amount: number;
  paid_date: string;
}

export interface Expense {
  id: number;
  name: string;
  category: string;
  kind: string;
  amount: number;
  monthly_equiv_thb: number;
  next_due: string | null;
  linked_type: string | null;
  linked_id: number | null;
  linked_label: string | null;
  every_months: number | null;
  direction: string;
  is_active: boolean;
}

export interface ReceivableState {
  current_period_start: string;
  current_due_date: string | null;
  next_to_mark_period_start: string | null;
  next_to_mark_due_date: string | null;
  is_paid_current: boolean;
  is_overdue: boolean;
  days_until_due: number;
  balance_periods: number;
}

export interface Receivable {
  id: number;
  name: string;
  source: string | null;
  amount: number | null;
  anchor_day: number;
  grace_days: number;
  last_paid_period_start: string | null;
  notes: string | null;
  is_active: boolean;
  state: ReceivableState;
}

export interface Reminder {
  id: number;
  title: string;
  note: string | null;
  next_reminder_date: string;
  repeat_interval_days: number | null;
  last_done_date: string | null;
  is_active: boolean;
  days_until_due: number;
  is_due: boolean;
}

export interface BusinessEntry {
  id: number;
  business_id: number;
  period: string;
  amount: number;
  notes: string | null;
}

export interface BusinessStream {
  id: number;
  name: string;
  category: string | null;
  notes: string | null;
  is_active: boolean;
  run_rate_monthly: number;
  run_rate_window: number;
  entry_count: number;
  entries: BusinessEntry[];
}

export interface Liability {
  id: number;
  name: string;
  kind: string;
  outstanding_thb: number;
  interest_rate_pct: number | null;
  monthly_payment: number | null;
  due_day: number | null;
  payoff_date: string | null;
  notes: string | null;
  is_active: boolean;
}

// ---- foreign investment ledger ----

export interface FxTransfer {
  id: number;
  event_type: "outbound" | "inbound" | "fx_swap";
  event_date: string;
  platform: string;
  from_currency: string;
  from_amount: number;
  to_currency: string;
  to_amount: number;
  effective_rate: number;
  bot_rate: number | null;
  bot_rate_source: string;
  is_post_2024_income: boolean;
  fees_native: number;
  fees_currency: string | null;
  reference_no: string | null;
  notes: string | null;
  cost_thb_basis: number | null;
  realised_gain_thb: number | null;
  principal_thb: number;
  capital_gain_thb: number;
  dividend_thb: number;
  classification_source: string;
  status: "active" | "voided";
  voided_at: string | null;
  voided_reason: string | null;
  created_at: string;
  updated_at: string;
}

export interface TransferList {
  items: FxTransfer[];
  total_count: number;
  years_available: number[];
}

export interface InboundPreview {
  error?: string;
  from_currency?: string;
  requested_native?: number;
  to_amount_thb_input?: number | null;
  bot_used?: number | null;
  bot_unavailable?: boolean;
  fifo_baseline_principal_thb?: number;
  fifo_baseline_capital_gain_thb?: number;
  declared_thb_preview?: number;
  cost_remaining_thb?: number;
  net_capital_abroad_thb?: number;
}

export interface CostRecovery {
  aggregate: {
    total_outbound_thb: number;
    total_inbound_thb: number;
    principal_returned_thb: number;
    net_capital_abroad_thb: number;
    taxable_brought_in_thb: number;
    cost_remaining_thb: number;
  };
  by_currency: Array<{ currency: string; total_outbound_thb: number; total_inbound_thb: number }>;
}

export interface DeclaredSummary {
  tax_year: number;
  section_40_4_cha: { label: string; total_thb: number; inbound_count: number };
  section_40_4_kor: { label: string; gross_thb: number; wht_thb: number; dividend_count: number };
  taxable_brought_in_thb: number;
  principal_brought_in_thb: number;
  gross_brought_in_thb: number;
  pre_2024_excluded_thb: number;
  pre_2024_excluded_count: number;
  ltr_exempt: boolean;
}

export interface BackupStatus {
  backup_dir: string | null;
  backup_retention_days: number;
  format: string;
  // Whether a master key is held, so the next backup is encrypted.
  encrypted: boolean;
  count: number;
  last_at: string | null;
  last_file: string | null;
}

export interface BackupFile {
  filename: string;
  size_bytes: number;
  // Local time without a zone: "2026-05-21T09:30:00".
  modified_at: string;
  encrypted: boolean;
}

export interface WrittenBackup {
  path: string;
  filename: string;
  size_bytes: number;
  encrypted: boolean;
  pruned?: number;
}

export interface RestoreResult {
  restored_from_schema?: number | null;
  now_schema?: number | null;
  safety_copy?: string | null;
  photos_restored?: number;
  settings_merged?: string[];
}

export interface ResetResult {
  deleted_rows: number;
  safety_copy: string | null;
  json_backup: string | null;
}
