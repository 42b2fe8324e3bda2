// Contract: the coupons of the coming twelve months by calendar month, for the bar chart.
// Two coupons a year, as the server's yields assume: dates step back six months from the
// maturity (a day the month lacks becomes the 28th, and later steps keep it); each coupon
// is half the yearly income. Bonds without a maturity or an income are left out.
import type { BondRow } from "../../../api/taxAlerts.ts";

export interface MonthCoupons {
  month: string; // "2025-07"
  amount: number;
}

function sixMonthsBack(day: { y: number; m: number; d: number }): { y: number; m: number; d: number } {
  let m = day.m - 6;
  let y = day.y;
  if (m < 1) {
    m += 12;
    y -= 1;
  }
  const length = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return { y, m, d: day.d > length ? 28 : day.d };
}

const key = (y: number, m: number) => `${y}-${String(m).padStart(2, "0")}`;

export function couponMonths(bonds: readonly BondRow[], today: string): MonthCoupons[] {
  const [ty, tm] = today.split("-").map(Number) as [number, number];
  const months: MonthCoupons[] = [];
  for (let i = 0; i < 12; i++) {
    const m = ((tm - 1 + i) % 12) + 1;
    const y = ty + Math.floor((tm - 1 + i) / 12);
    months.push({ month: key(y, m), amount: 0 });
  }
  const last = months[months.length - 1]!.month;
  for (const bond of bonds) {
    const yearly = bond.annual_coupon_income_native;
    if (!bond.maturity_date || typeof yearly !== "number" || yearly <= 0) continue;
    const [y, m, d] = bond.maturity_date.split("-").map(Number) as [number, number, number];
    for (let day = { y, m, d }; `${key(day.y, day.m)}-${String(day.d).padStart(2, "0")}` > today; day = sixMonthsBack(day)) {
      const month = key(day.y, day.m);
      if (month > last) continue;
      const slot = months.find((entry) => entry.month === month);
      if (slot) slot.amount += yearly / 2;
    }
  }
  return months;
}
