import assert from "node:assert/strict";
import { test } from "node:test";
import type { BondRow, ShelterRow } from "../../../frontend/src/api/taxAlerts.ts";
import { couponMonths } from "../../../frontend/src/screens/analysis/bonds/couponMonths.ts";
import { lockCountdown, spanText } from "../../../frontend/src/screens/analysis/tax/countdown.ts";
import { daysText, eventTone } from "../../../frontend/src/screens/overview/today.ts";

const row = (shelter: ShelterRow["shelter"], days: number | null, unlocked: boolean): ShelterRow => ({
  holding_id: 1, symbol: "X", name: "X", asset_type: "mutual_fund", shelter, shelter_label: "", lock_until: null,
  days_until_unlock: days, unlocked, us_withholding_15pct: false,
});

test("lock-up countdowns: near unlocks need attention, far ones and unlocked ones do not", () => {
  assert.deepEqual(lockCountdown(row("none", null, true)), { label: "ไม่มีสิทธิประโยชน์ทางภาษี", tone: "ok" });
  assert.deepEqual(lockCountdown(row("LTF", null, false)), { label: "ล็อกอยู่ · ยังไม่ได้ระบุวันปลดล็อก", tone: "ok" });
  assert.deepEqual(lockCountdown(row("RMF", 30, false)), { label: "อีก 30 วัน (≈ 1 เดือน)", tone: "due" });
  assert.deepEqual(lockCountdown(row("RMF", 20, false)), { label: "อีก 20 วัน", tone: "due" });
  assert.deepEqual(lockCountdown(row("RMF", 31, false)), { label: "อีก 31 วัน (≈ 1 เดือน)", tone: "ok" });
  assert.deepEqual(lockCountdown(row("SSF", 1200, false)), { label: "อีก 1,200 วัน (≈ 3 ปี 3 เดือน)", tone: "ok" });
  assert.deepEqual(lockCountdown(row("TESG", 0, true)), { label: "ปลดล็อกวันนี้", tone: "due" });
  assert.deepEqual(lockCountdown(row("TESG", -7, true)), { label: "ปลดล็อกแล้ว 7 วัน", tone: "due" });
  assert.deepEqual(lockCountdown(row("TESG", -8, true)), { label: "ปลดล็อกแล้ว 8 วัน", tone: "ok" });
  assert.equal(spanText(29), "");
  assert.equal(spanText(365), "1 ปี");
});

test("coupons by month: six-month steps back from maturity, the 28th rule, twelve months ahead", () => {
  const bond = (maturity: string | undefined, income: number | null): BondRow => ({
    holding_id: 1, symbol: "B", name: "B", missing: [], maturity_date: maturity, annual_coupon_income_native: income,
  });
  const months = couponMonths([bond("2027-08-31", 300), bond("2025-03-10", 100), bond(undefined, 50), bond("2026-05-01", null)], "2025-01-15");
  assert.equal(months.length, 12);
  assert.equal(months[0]!.month, "2025-01");
  assert.equal(months[11]!.month, "2025-12");
  const amounts = Object.fromEntries(months.filter((m) => m.amount > 0).map((m) => [m.month, m.amount]));
  // 2027-08-31 → 2027-02-28 → … → 2025-08-28 and 2025-02-28; the matured-in-March bond pays once more.
  assert.deepEqual(amounts, { "2025-02": 150, "2025-03": 50, "2025-08": 150 });
});

test("today's nearest event: signed days in words, overdue red, the next three days amber", () => {
  const cases: Array<[number, string, string]> = [
    [-20, "เลย 20 วัน", "overdue"], [-1, "เลย 1 วัน", "overdue"], [0, "วันนี้", "due"],
    [3, "อีก 3 วัน", "due"], [4, "อีก 4 วัน", "ok"], [14, "อีก 14 วัน", "ok"],
  ];
  for (const [days, words, tone] of cases) {
    assert.equal(daysText(days), words, `${days}`);
    assert.equal(eventTone(days), tone, `${days}`);
  }
});
