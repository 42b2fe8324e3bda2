// The server's endpoints as typed calls, one per route the screens use.
import { api, query } from "./client.ts";
import type {
  AppSettings,
  CostRecovery,
  DeclaredSummary,
  FxTransfer,
  InboundPreview,
  TransferList,
  FundResult,
  GoldHistory,
  GoldPrices,
  IndexItem,
  Payload,
  SwapResult,
  TickerResult,
  TradeResult,
  Transaction,
  UpdateCheck,
  VersionInfo,
} from "./types.ts";

const P = "/api/portfolio";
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
  settings: () => api.get<AppSettings>(`${P}/app-settings`),
  saveSettings: (body: Record<string, unknown>) => api.put<AppSettings>(`${P}/app-settings`, body),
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
