import assert from "node:assert/strict";
import { test } from "node:test";
import { describeFailure } from "../../../frontend/src/api/errors.ts";
import { isOverPool, ledgerMessage, splitGap, strayFromBaseline, suggestedSplit } from "../../../frontend/src/screens/foreign/split.ts";

test("the suggestion is the server's FIFO baseline, never a dividend", () => {
  const preview = { fifo_baseline_principal_thb: 15000, fifo_baseline_capital_gain_thb: 15000, to_amount_thb_input: 30000 };
  assert.deepEqual(suggestedSplit(preview), { principal: 15000, gain: 15000, dividend: 0 });
  assert.equal(suggestedSplit({ error: "to_amount_thb หรือ event_date จำเป็นต้องส่ง อย่างใดอย่างหนึ่ง" }), null);
  assert.equal(suggestedSplit({ bot_unavailable: true, fifo_baseline_principal_thb: 0 }), null);
});

test("a split more than 1,000 baht away from the baseline is flagged, at 1,000 it is not", () => {
  const baseline = { principal: 15000, gain: 15000, dividend: 0 };
  const cases: Array<[number, number, number, boolean]> = [
    [15000, 15000, 0, false],
    [16000, 14000, 0, false],
    [16000.01, 13999.99, 0, true],
    [15000, 5000, 10000, false],
    [10000, 20000, 0, true],
  ];
  for (const [principal, gain, dividend, stray] of cases) {
    assert.equal(strayFromBaseline({ principal, gain, dividend }, baseline), stray, `${principal}/${gain}/${dividend}`);
  }
  assert.equal(strayFromBaseline(baseline, null), false);
});

test("the gap is the parts less the baht amount", () => {
  assert.equal(splitGap(1000, { principal: 600, gain: 300, dividend: 101 }), 1);
  assert.equal(splitGap(1000, { principal: 0, gain: 0, dividend: 0 }), -1000);
});

test("ledger refusals show the server's Thai text with its figures", () => {
  const pool = "เงินต้นที่ระบุ (41,000 บาท) เกิน cost pool ที่เหลือ (40,000 บาท) ไป 1,000 บาท · ส่วนเกินตามปกติควรเป็นกำไร/ปันผล (taxable) · กดยืนยันถ้าตรงกับ statement broker";
  const failure = describeFailure(422, { detail: pool });
  assert.equal(ledgerMessage(failure), pool);
  assert.equal(isOverPool(failure), true);
  assert.equal(ledgerMessage(describeFailure(404, { detail: "transfer not found" })), "transfer not found");
  const findings = describeFailure(422, { detail: [{ loc: ["body", "platform"], msg: "too short", type: "string_too_short" }] });
  assert.notEqual(ledgerMessage(findings), findings.detail, "field findings keep the form's own message");
  assert.equal(isOverPool(findings), false);
});
