// Contract: pure wording of a receivable's paid position (its `state` from the server).
import type { Receivable } from "../../api/types.ts";
import type { RentTone } from "../property/rent.ts";

export function receivableStatus(row: Receivable): { label: string; tone: RentTone } {
  const state = row.state;
  if (!row.is_active) return { label: "ปิดแล้ว", tone: "none" };
  if (state.is_overdue) return { label: `ค้างรับ ${Math.max(1, -state.balance_periods)} งวด`, tone: "overdue" };
  if (!state.is_paid_current) return { label: "รอรับงวดนี้", tone: "due" };
  return { label: state.balance_periods > 0 ? `รับล่วงหน้า ${state.balance_periods} งวด` : "รับแล้ว", tone: "ok" };
}
