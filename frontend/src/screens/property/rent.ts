// Contract: pure wording of a property's rent position (the server's rent-period block) and
// of the pay action, which names the period it records.
import type { RentPeriod } from "../../api/types.ts";
import { formatDate, type Era } from "../../format/dates.ts";

export type RentTone = "ok" | "due" | "overdue" | "none";

export interface RentStatus {
  label: string;
  tone: RentTone;
}

export function rentStatus(period: RentPeriod | null | undefined): RentStatus {
  if (!period) return { label: "ไม่มีสัญญาเช่าที่มีผล", tone: "none" };
  if (!period.next_to_mark_period_start) return { label: "ชำระครบตามสัญญาแล้ว", tone: "ok" };
  const days = period.days_until_next_due;
  if (period.is_overdue) {
    const behind = -period.balance_periods;
    return { label: `ค้างชำระ ${behind} งวด (เกินกำหนด ${-days} วัน)`, tone: "overdue" };
  }
  if (!period.is_paid_current) {
    return { label: days === 0 ? "ครบกำหนดชำระวันนี้" : `รอชำระ (ครบกำหนดในอีก ${days} วัน)`, tone: "due" };
  }
  const ahead = period.balance_periods;
  return { label: ahead > 0 ? `ชำระแล้ว (ล่วงหน้า ${ahead} งวด)` : "ชำระแล้ว", tone: "ok" };
}

// The pay button's text; null when there is no period left to record.
export function payLabel(period: RentPeriod | null | undefined, era: Era = "ce"): string | null {
  if (!period?.next_to_mark_period_start) return null;
  return `บันทึกรับค่าเช่างวด ${formatDate(period.next_to_mark_period_start, era)}`;
}
