// The policy form's pure parts: its fields from a stored policy, the body it saves, and the
// live sum of the targets that the server checks again (100 ± 0.5).
import { ASSET_TYPES } from "../../../format/labels.ts";
import type { Policy } from "../../../api/analysis.ts";

export const WEIGHT_TOLERANCE = 0.5;

export type PolicyValues = Record<string, string>;

export function policyValues(policy: Policy): PolicyValues {
  const values: PolicyValues = { drift_threshold_pct: String(policy.drift_threshold_pct ?? 5) };
  for (const [type] of ASSET_TYPES) {
    const weight = policy.by_asset_type?.[type];
    values[type] = weight === undefined ? "" : String(weight);
  }
  return values;
}

// A blank field is no target; anything else must read as a number (null: the form is wrong).
export function weightsOf(values: PolicyValues): Record<string, number> | null {
  const weights: Record<string, number> = {};
  for (const [type] of ASSET_TYPES) {
    const text = (values[type] ?? "").trim();
    if (!text) continue;
    const weight = Number(text);
    if (!Number.isFinite(weight)) return null;
    weights[type] = weight;
  }
  return weights;
}

export function weightSum(values: PolicyValues): number {
  return Object.values(weightsOf(values) ?? {}).reduce((sum, weight) => sum + weight, 0);
}

export function sumIsValid(sum: number): boolean {
  return Math.abs(sum - 100) <= WEIGHT_TOLERANCE;
}

// The stored policy with the form's targets and threshold; the other keys are kept as they were.
export function policyBody(stored: Policy, values: PolicyValues): Policy | null {
  const weights = weightsOf(values);
  const thresholdText = (values.drift_threshold_pct ?? "").trim();
  const threshold = Number(thresholdText);
  if (!weights || !thresholdText || !Number.isFinite(threshold)) return null;
  return { ...stored, by_asset_type: weights, drift_threshold_pct: threshold };
}
