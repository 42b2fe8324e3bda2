// The income calendar endpoint as a typed call.
import { api, query } from "../../../api/client.ts";

export interface IncomeEvent {
  date: string;
  type: string;
  actual?: boolean;
  holding_id: number | null;
  symbol: string;
  name?: string;
  amount_native: number;
  ccy: string;
  amount_thb: number;
  note?: string;
}

export interface MonthBucket {
  month: string;
  total_thb: number;
  events: number;
}

export interface IncomeBlock {
  total_thb: number;
  monthly_avg_thb: number;
  principal_repayment_thb: number;
  by_month: MonthBucket[];
  events: IncomeEvent[];
  note: string;
}

export interface IncomeCalendar {
  horizon_months: number;
  horizon_end: string;
  total_income_thb: number;
  monthly_avg_thb: number;
  actual: IncomeBlock;
  estimated: IncomeBlock;
  events: IncomeEvent[];
}

export const incomeApi = {
  calendar: (months = 12) => api.get<IncomeCalendar>(`/api/portfolio/income/calendar${query({ months })}`),
};

// Months of both blocks in order, with the actual and estimated baht of each.
export function monthBars(calendar: IncomeCalendar): { month: string; actual: number; estimated: number }[] {
  const months = new Map<string, { actual: number; estimated: number }>();
  for (const bucket of calendar.actual.by_month) {
    months.set(bucket.month, { actual: bucket.total_thb, estimated: months.get(bucket.month)?.estimated ?? 0 });
  }
  for (const bucket of calendar.estimated.by_month) {
    months.set(bucket.month, { actual: months.get(bucket.month)?.actual ?? 0, estimated: bucket.total_thb });
  }
  return [...months.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([month, sums]) => ({ month, ...sums }));
}

// Income events from `today` on (principal repayments are not income), nearest first.
export function comingEvents(calendar: IncomeCalendar, today: string, count = 10): IncomeEvent[] {
  return calendar.events
    .filter((event) => event.date >= today && event.type !== "principal")
    .sort((a, b) => a.date.localeCompare(b.date))
    .slice(0, count);
}
