import assert from "node:assert/strict";
import { test } from "node:test";
import { formatDate, parseDateInput, relativeTime } from "../../../frontend/src/format/dates.ts";
import { baht, coupon, nav, parseAmount, percent, quantity, share, signedBaht } from "../../../frontend/src/format/numbers.ts";

test("amounts: separators, fixed decimals, sign before the currency mark, dash for missing", () => {
  const cases: Array<[string, string, string]> = [
    [baht(1234567.891), "฿1,234,567.89", "THB with separators"],
    [baht(-1500), "-฿1,500.00", "negative THB"],
    [baht(-0.001), "฿0.00", "no negative zero"],
    [baht(null), "–", "missing THB"],
    [baht(Number.NaN), "–", "NaN THB"],
    [signedBaht(250.5), "+฿250.50", "gain"],
    [signedBaht(-250.5), "-฿250.50", "loss"],
    [signedBaht(0), "฿0.00", "zero has no sign"],
    [percent(12.345), "+12.35%", "percent gain"],
    [percent(-3), "-3.00%", "percent loss"],
    [percent(undefined), "–", "missing percent"],
    [share(12.5), "12.5%", "share of the portfolio is unsigned"],
    [nav(10.123456), "10.1235", "NAV to four decimals"],
    [nav(12), "12.0000", "whole NAV keeps four decimals"],
    [coupon(2.875), "2.875%", "coupon to three decimals"],
    [coupon(3), "3.000%", "whole coupon keeps three decimals"],
    [quantity(1000), "1,000", "whole units without decimals"],
    [quantity(12.345678), "12.3457", "units to four decimals at most"],
  ];
  for (const [actual, expected, what] of cases) assert.equal(actual, expected, what);
});

test("typed amounts are read with separators and refused when not a number", () => {
  const cases: Array<[string, number | null]> = [
    ["1,234.5", 1234.5],
    [" 1000 ", 1000],
    ["฿2,000", 2000],
    ["", null],
    ["abc", null],
    ["1.2.3", null],
  ];
  for (const [text, expected] of cases) assert.equal(parseAmount(text), expected, text);
});

test("dates show as dd/mm/yyyy in either era without moving a day", () => {
  const cases: Array<[string | null, "ce" | "be", string]> = [
    ["2026-05-21", "ce", "21/05/2026"],
    ["2026-05-21", "be", "21/05/2569"],
    ["2026-01-01T00:30:00Z", "ce", "01/01/2026"],
    ["2026-12-31", "ce", "31/12/2026"],
    [null, "ce", "–"],
    ["21/05/2026", "ce", "–"],
    ["2026-13-01", "ce", "–"],
  ];
  for (const [value, era, expected] of cases) assert.equal(formatDate(value, era), expected, `${value} ${era}`);
  assert.equal(formatDate(new Date(2026, 4, 21, 23, 59), "ce"), "21/05/2026");
});

test("typed dates accept dd/mm/yyyy, the Buddhist era and ISO, and refuse impossible days", () => {
  const cases: Array<[string, string | null]> = [
    ["21/05/2026", "2026-05-21"],
    ["1/5/2026", "2026-05-01"],
    ["21/05/2569", "2026-05-21"],
    ["2026-05-21", "2026-05-21"],
    ["29/02/2024", "2024-02-29"],
    ["29/02/2026", null],
    ["31/04/2026", null],
    ["05/21/2026", null],
    ["", null],
    ["tomorrow", null],
  ];
  for (const [text, expected] of cases) assert.equal(parseDateInput(text), expected, text);
});

test("relative times in Thai, past and future, falling back to a date after 30 days", () => {
  const now = new Date(2026, 4, 21, 12, 0, 0);
  const ago = (seconds: number) => new Date(now.getTime() - seconds * 1000);
  const cases: Array<[Date, string]> = [
    [ago(10), "เมื่อสักครู่"],
    [ago(5 * 60), "5 นาทีที่แล้ว"],
    [ago(59 * 60), "59 นาทีที่แล้ว"],
    [ago(2 * 3600), "2 ชั่วโมงที่แล้ว"],
    [ago(3 * 86400), "3 วันที่แล้ว"],
    [ago(-10 * 60), "อีก 10 นาที"],
    [ago(40 * 86400), "11/04/2026"],
  ];
  for (const [then, expected] of cases) assert.equal(relativeTime(then, now), expected, expected);
});
