import assert from "node:assert/strict";
import { test } from "node:test";
import { policyBody, policyValues, sumIsValid, weightSum } from "../../../frontend/src/screens/analysis/policy/policy.ts";

test("policy fields come from the stored targets and blanks are no target", () => {
  const values = policyValues({ by_asset_type: { cash: 60, thai_bond: 40 }, drift_threshold_pct: 4 });
  assert.equal(values.cash, "60");
  assert.equal(values.mutual_fund, "");
  assert.equal(values.drift_threshold_pct, "4");
  assert.equal(policyValues({}).drift_threshold_pct, "5");
  assert.equal(weightSum(values), 100);
});

test("the weight sum allows half a point either way", () => {
  for (const [sum, valid] of [[100, true], [100.5, true], [99.5, true], [100.6, false], [99.4, false]] as const) {
    assert.equal(sumIsValid(sum), valid, String(sum));
  }
});

test("the saved body keeps the policy's other keys and refuses text that is not a number", () => {
  const stored = { by_asset_type: { cash: 100 }, theory: "kept", drift_threshold_pct: 5 };
  const values = { ...policyValues(stored), cash: " 70 ", thai_bond: "30", drift_threshold_pct: "3.5" };
  assert.deepEqual(policyBody(stored, values), { by_asset_type: { cash: 70, thai_bond: 30 }, theory: "kept", drift_threshold_pct: 3.5 });
  assert.equal(policyBody(stored, { ...values, cash: "abc" }), null);
  assert.equal(policyBody(stored, { ...values, drift_threshold_pct: "" }), null);
});
