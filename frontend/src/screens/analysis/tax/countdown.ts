// Contract: how a shelter row reads on screen: its lock-up state as a short Thai text and a
// tone (overdue-red is never used: an unlock is good news, only a near one needs attention).
import type { ShelterRow } from "../../../api/taxAlerts.ts";

export interface Countdown {
  label: string;
  tone: "ok" | "due";
}

// "1 ปี 2 เดือน" from a count of days, in average months (365.25 ÷ 12 days); the day added
// makes a calendar year of 365 days read as "1 ปี". Nothing under a month.
export function spanText(days: number): string {
  const months = Math.floor((days + 1) / 30.4375);
  const years = Math.floor(months / 12);
  const rest = months % 12;
  const parts: string[] = [];
  if (years > 0) parts.push(`${years} ปี`);
  if (rest > 0) parts.push(`${rest} เดือน`);
  return parts.join(" ");
}

export function lockCountdown(row: ShelterRow): Countdown {
  if (row.shelter === "none") return { label: "ไม่มีสิทธิประโยชน์ทางภาษี", tone: "ok" };
  if (row.days_until_unlock === null) {
    return row.unlocked ? { label: "ปลดล็อกแล้ว", tone: "ok" } : { label: "ล็อกอยู่ · ยังไม่ได้ระบุวันปลดล็อก", tone: "ok" };
  }
  const days = row.days_until_unlock;
  if (days <= 0) return { label: days === 0 ? "ปลดล็อกวันนี้" : `ปลดล็อกแล้ว ${-days} วัน`, tone: days >= -7 ? "due" : "ok" };
  const span = spanText(days);
  return { label: `อีก ${days.toLocaleString("en-US")} วัน${span ? ` (≈ ${span})` : ""}`, tone: days <= 30 ? "due" : "ok" };
}
