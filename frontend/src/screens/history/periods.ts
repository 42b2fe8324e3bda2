// Contract: the periods the history screens offer and the first date each shows. The
// windows are the server's return windows (1M = 30 days back, 3M = 90, YTD = 1 January,
// 1Y = 365, 3Y = 1,095, MAX = every snapshot), so the value chart and the returns table
// cover the same days. Dates are local calendar dates as ISO text.
import { isoDate } from "../../format/dates.ts";

export const PERIODS = ["1M", "3M", "YTD", "1Y", "3Y", "MAX"] as const;
export type Period = (typeof PERIODS)[number];

export const PERIOD_LABELS: Record<Period, string> = {
  "1M": "1 เดือน",
  "3M": "3 เดือน",
  YTD: "ต้นปีถึงวันนี้",
  "1Y": "1 ปี",
  "3Y": "3 ปี",
  MAX: "ทั้งหมด",
};

const DAYS_BACK: Partial<Record<Period, number>> = { "1M": 30, "3M": 90, "1Y": 365, "3Y": 1095 };

export function isPeriod(text: string | undefined): text is Period {
  return (PERIODS as readonly string[]).includes(text ?? "");
}

// The period named by `text`, or `fallback` for anything else.
export function periodOf(text: string | undefined, fallback: Period = "1Y"): Period {
  return isPeriod(text) ? text : fallback;
}

// The first date of `period` seen from `today`; undefined: from the first snapshot.
export function periodStart(period: Period, today: Date): string | undefined {
  if (period === "MAX") return undefined;
  if (period === "YTD") return `${today.getFullYear()}-01-01`;
  const first = new Date(today.getFullYear(), today.getMonth(), today.getDate() - DAYS_BACK[period]!);
  return isoDate(first);
}
