// Contract: pure date formatting. Dates show as dd/mm/yyyy (Christian era by default, the
// Buddhist era on request); ISO calendar dates ("2026-05-21") are read without any time
// zone shift, so a date never moves by a day. Relative times are Thai phrases.

export type Era = "ce" | "be";

const BUDDHIST_ERA_OFFSET = 543;

const pad = (value: number): string => String(value).padStart(2, "0");

interface CalendarDate {
  year: number;
  month: number;
  day: number;
}

function calendarOf(value: string | Date): CalendarDate | null {
  if (value instanceof Date) {
    if (Number.isNaN(value.getTime())) return null;
    return { year: value.getFullYear(), month: value.getMonth() + 1, day: value.getDate() };
  }
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  return { year, month, day };
}

// "21/05/2026", or "21/05/2569" in the Buddhist era; "–" for anything unreadable.
export function formatDate(value: string | Date | null | undefined, era: Era = "ce"): string {
  if (value == null || value === "") return "–";
  const date = calendarOf(value);
  if (!date) return "–";
  const year = era === "be" ? date.year + BUDDHIST_ERA_OFFSET : date.year;
  return `${pad(date.day)}/${pad(date.month)}/${year}`;
}

// "21/05/2026 09:30" in local time.
export function formatDateTime(value: Date | null | undefined, era: Era = "ce"): string {
  if (!value || Number.isNaN(value.getTime())) return "–";
  return `${formatDate(value, era)} ${pad(value.getHours())}:${pad(value.getMinutes())}`;
}

export function clockTime(value: Date): string {
  return `${pad(value.getHours())}:${pad(value.getMinutes())}`;
}

// The local calendar date as ISO text, for date inputs and request bodies.
export function isoDate(value: Date): string {
  return `${value.getFullYear()}-${pad(value.getMonth() + 1)}-${pad(value.getDate())}`;
}

const MINUTE = 60;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// "เมื่อสักครู่", "5 นาทีที่แล้ว", "2 ชั่วโมงที่แล้ว", "3 วันที่แล้ว", "อีก 10 นาที"; a date
// beyond 30 days.
export function relativeTime(then: Date, now: Date, era: Era = "ce"): string {
  const seconds = Math.round((now.getTime() - then.getTime()) / 1000);
  const future = seconds < 0;
  const span = Math.abs(seconds);
  if (span < 45) return future ? "อีกสักครู่" : "เมื่อสักครู่";
  let amount: string;
  if (span < HOUR) amount = `${Math.max(1, Math.round(span / MINUTE))} นาที`;
  else if (span < DAY) amount = `${Math.round(span / HOUR)} ชั่วโมง`;
  else if (span < 30 * DAY) amount = `${Math.round(span / DAY)} วัน`;
  else return formatDate(then, era);
  return future ? `อีก ${amount}` : `${amount}ที่แล้ว`;
}

// A typed date as ISO text: "21/05/2026", "21/5/2569" (a year above 2400 is read as the
// Buddhist era) or "2026-05-21"; null when it is no real calendar date.
export function parseDateInput(text: string): string | null {
  const trimmed = text.trim();
  let year: number;
  let month: number;
  let day: number;
  const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(trimmed);
  const thai = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(trimmed);
  if (iso) [year, month, day] = [Number(iso[1]), Number(iso[2]), Number(iso[3])];
  else if (thai) [day, month, year] = [Number(thai[1]), Number(thai[2]), Number(thai[3])];
  else return null;
  if (year > 2400) year -= BUDDHIST_ERA_OFFSET;
  const date = new Date(Date.UTC(year, month - 1, day));
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null;
  return `${year}-${pad(month)}-${pad(day)}`;
}
