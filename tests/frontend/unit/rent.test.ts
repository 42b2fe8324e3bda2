import assert from "node:assert/strict";
import { test } from "node:test";
import type { RentPeriod } from "../../../frontend/src/api/types.ts";
import { payLabel, rentStatus } from "../../../frontend/src/screens/property/rent.ts";

const period = (over: Partial<RentPeriod>): RentPeriod => ({
  next_to_mark_period_start: "2026-05-01",
  next_to_mark_due_date: "2026-05-06",
  days_until_next_due: 3,
  balance_periods: -1,
  is_paid_current: false,
  is_overdue: false,
  ...over,
});

test("rent status names the position and its tone", () => {
  const cases: Array<[RentPeriod | null, string, string]> = [
    [null, "ไม่มีสัญญาเช่าที่มีผล", "none"],
    [period({ next_to_mark_period_start: null, next_to_mark_due_date: null, balance_periods: 0, is_paid_current: true }), "ชำระครบตามสัญญาแล้ว", "ok"],
    [period({}), "รอชำระ (ครบกำหนดในอีก 3 วัน)", "due"],
    [period({ days_until_next_due: 0 }), "ครบกำหนดชำระวันนี้", "due"],
    [period({ days_until_next_due: -40, balance_periods: -2, is_overdue: true }), "ค้างชำระ 2 งวด (เกินกำหนด 40 วัน)", "overdue"],
    [period({ balance_periods: 0, is_paid_current: true, days_until_next_due: 29 }), "ชำระแล้ว", "ok"],
    [period({ balance_periods: 2, is_paid_current: true }), "ชำระแล้ว (ล่วงหน้า 2 งวด)", "ok"],
  ];
  for (const [block, label, tone] of cases) assert.deepEqual(rentStatus(block), { label, tone });
});

test("the pay action names its period in the chosen era", () => {
  assert.equal(payLabel(period({})), "บันทึกรับค่าเช่างวด 01/05/2026");
  assert.equal(payLabel(period({}), "be"), "บันทึกรับค่าเช่างวด 01/05/2569");
  assert.equal(payLabel(period({ next_to_mark_period_start: null })), null);
  assert.equal(payLabel(null), null);
});
