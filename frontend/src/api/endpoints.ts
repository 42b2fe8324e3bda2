// The server's endpoints as typed calls, one per route the screens use.
import { api, query } from "./client.ts";
import type {
  AppSettings,
  BackupFile,
  BackupStatus,
  BenchmarkComparison,
  BusinessStream,
  Expense,
  LeaseContract,
  LeasePayment,
  Liability,
  Receivable,
  Reminder,
  RentPeriod,
  CostRecovery,
  DeclaredSummary,
  FxTransfer,
  InboundPreview,
  TransferList,
  ResetResult,
  RestoreResult,
  FundResult,
  GoldHistory,
  GoldPrices,
  HistoryPoint,
  HoldingHistoryPoint,
  IndexItem,
  Payload,
  PeriodReturns,
  RiskFigures,
  SwapResult,
  TickerResult,
  TradeResult,
  Transaction,
  UpdateCheck,
  VersionInfo,
  WrittenBackup,
} from "./types.ts";

const P = "/api/portfolio";
type Body = Record<string, unknown>;
type Items<T> = { items: T[] };
const F = "/api/foreign-investment";

export const endpoints = {
  summary: (fresh = false) => api.get<Payload>(`${P}/summary${query({ fresh: fresh || undefined })}`),
  createHolding: (body: Record<string, unknown>) =>
    api.post<{ id: number; symbol: string; display_name: string }>(`${P}/holdings`, body),
  updateHolding: (id: number, body: Record<string, unknown>) =>
    api.patch<{ id: number; symbol: string }>(`${P}/holdings/${id}`, body),
  deleteHolding: (id: number) => api.remove<null>(`${P}/holdings/${id}`),
  trade: (id: number, side: "buy" | "sell", body: Record<string, unknown>) =>
    api.post<TradeResult>(`${P}/holdings/${id}/${side}`, body),
  swap: (body: Record<string, unknown>) => api.post<SwapResult>(`${P}/swap`, body),
  transactions: (holdingId?: number, limit = 200) =>
    api.get<{ transactions: Transaction[] }>(`${P}/transactions${query({ holding_id: holdingId, limit })}`),
  goldPrices: () => api.get<GoldPrices>(`${P}/gold-prices`),
  goldHistory: (days = 90) => api.get<GoldHistory>(`${P}/gold-history${query({ days })}`),
  indices: () => api.get<{ items: IndexItem[] }>(`${P}/indices`),
  fundSearch: (text: string) =>
    api.get<{ results: FundResult[]; seeding: boolean }>(`${P}/fund-search${query({ q: text, limit: 15 })}`),
  tickerSearch: (text: string, crypto: boolean) =>
    api.get<{ results: TickerResult[] }>(`${P}/${crypto ? "crypto" : "stock"}-search${query({ q: text, limit: 12 })}`),
  history: (start?: string) => api.get<{ series: HistoryPoint[] }>(`${P}/history${query({ start })}`),
  holdingHistory: (id: number, start?: string) =>
    api.get<{ series: HoldingHistoryPoint[] }>(`${P}/holdings/${id}/history${query({ start })}`),
  writeSnapshot: () => api.post<{ date: string; holdings: number }>(`${P}/snapshot/write`),
  returns: () => api.get<{ periods: Record<string, PeriodReturns> }>(`${P}/returns`),
  benchmark: (benchmark: string, period: string) =>
    api.get<BenchmarkComparison>(`${P}/benchmark${query({ benchmark, period })}`),
  risk: (period: string, benchmark: string) => api.get<RiskFigures>(`${P}/risk${query({ period, benchmark })}`),
  settings: () => api.get<AppSettings>(`${P}/app-settings`),
  saveSettings: (body: Record<string, unknown>) => api.put<AppSettings>(`${P}/app-settings`, body),
  leases: (holdingId: number) => api.get<Items<LeaseContract>>(`${P}/lease-contracts${query({ holding_id: holdingId })}`),
  createLease: (body: Body) => api.post<LeaseContract>(`${P}/lease-contracts`, body),
  endLeaseEarly: (id: number, body: Body) => api.post<LeaseContract>(`${P}/lease-contracts/${id}/end-early`, body),
  deleteLease: (id: number) => api.remove<{ deleted: number }>(`${P}/lease-contracts/${id}`),
  payments: (id: number) => api.get<Items<LeasePayment> & { state: RentPeriod }>(`${P}/lease-contracts/${id}/payments`),
  payPeriod: (id: number, body: Body) =>
    api.post<{ payment: LeasePayment; state: RentPeriod }>(`${P}/lease-contracts/${id}/pay-period`, body),
  undoPayment: (id: number) =>
    api.remove<{ undone: LeasePayment; state: RentPeriod }>(`${P}/lease-contracts/${id}/payments/last`),
  linkedExpenses: (holdingId: number) =>
    api.get<Items<Expense>>(`${P}/expenses/linked${query({ ltype: "holding", lid: holdingId })}`),
  createExpense: (body: Body) => api.post<Expense>(`${P}/expenses`, body),
  deleteExpense: (id: number) => api.remove<{ ok: boolean }>(`${P}/expenses/${id}`),
  receivables: () => api.get<Items<Receivable>>(`${P}/misc/receivables`),
  createReceivable: (body: Body) => api.post<Receivable>(`${P}/misc/receivables`, body),
  updateReceivable: (id: number, body: Body) => api.patch<Receivable>(`${P}/misc/receivables/${id}`, body),
  deleteReceivable: (id: number) => api.remove<{ deleted: number }>(`${P}/misc/receivables/${id}`),
  reminders: () => api.get<Items<Reminder>>(`${P}/misc/reminders`),
  createReminder: (body: Body) => api.post<Reminder>(`${P}/misc/reminders`, body),
  reminderDone: (id: number) => api.post<Reminder>(`${P}/misc/reminders/${id}/done`, {}),
  deleteReminder: (id: number) => api.remove<{ deleted: number }>(`${P}/misc/reminders/${id}`),
  businesses: () => api.get<Items<BusinessStream>>(`${P}/misc/business-income`),
  createBusiness: (body: Body) => api.post<BusinessStream>(`${P}/misc/business-income`, body),
  addBusinessEntry: (id: number, body: Body) => api.post<BusinessStream>(`${P}/misc/business-income/${id}/entries`, body),
  deleteBusiness: (id: number) => api.remove<{ deleted: number }>(`${P}/misc/business-income/${id}`),
  liabilities: () => api.get<Items<Liability>>(`${P}/liabilities`),
  createLiability: (body: Body) => api.post<Liability>(`${P}/liabilities`, body),
  deleteLiability: (id: number) => api.remove<{ ok: boolean }>(`${P}/liabilities/${id}`),
  keyStatus: () => api.get<{ cached: boolean }>(`${P}/backup/key-status`),
  // The PIN goes in this one request body and is kept nowhere else.
  unlockKey: (pin: string) => api.post<{ ok: boolean }>(`${P}/backup/unlock-key`, { pin }),
  lockKey: () => api.post<{ ok: boolean }>(`${P}/backup/lock-key`),
  backupStatus: () => api.get<BackupStatus>(`${P}/backup/status`),
  backupFiles: () => api.get<{ files: BackupFile[] }>(`${P}/backup/files`),
  runBackup: () => api.post<WrittenBackup>(`${P}/backup/auto/run`),
  restoreStored: (filename: string, pin: string | null) =>
    api.post<RestoreResult>(`${P}/backup/files/${encodeURIComponent(filename)}/restore`, pin ? { pin } : {}),
  exportToFile: (path: string) => api.post<WrittenBackup>(`${P}/backup/export-to-file`, { path }),
  resetData: (confirm: string) => api.post<ResetResult>(`${P}/data/reset`, { confirm }),
  version: () => api.get<VersionInfo>("/api/system/version"),
  updateCheck: () => api.get<UpdateCheck>("/api/system/update-check"),
  transfers: (year?: number) => api.get<TransferList>(`${F}/transfer${query({ year })}`),
  createOutbound: (body: Record<string, unknown>) => api.post<FxTransfer>(`${F}/transfer`, body),
  createInbound: (body: Record<string, unknown>) => api.post<FxTransfer>(`${F}/transfer/inbound`, body),
  previewInbound: (body: Record<string, unknown>) => api.post<InboundPreview>(`${F}/transfer/inbound/preview`, body),
  patchTransfer: (id: number, body: Record<string, unknown>) => api.patch<FxTransfer>(`${F}/transfer/${id}`, body),
  voidTransfer: (id: number, reason: string | null) => api.post<FxTransfer>(`${F}/transfer/${id}/void`, { reason }),
  deleteTransfer: (id: number) => api.remove<{ deleted: number }>(`${F}/transfer/${id}`),
  costRecovery: () => api.get<CostRecovery>(`${F}/cost-recovery`),
  declaredSummary: (year?: number) => api.get<DeclaredSummary>(`${F}/declared-summary${query({ year })}`),
};
