// Contract: pure helpers of the foreign-income screens: the split the server's FIFO baseline
// suggests, whether the user's split strays from it by more than the warning margin, the
// gap between a split and its baht amount, and the text a ledger refusal shows.
import type { Failure } from "../../api/errors.ts";
import type { InboundPreview } from "../../api/types.ts";

export const FX_CURRENCIES = ["USD", "SGD", "HKD", "JPY", "EUR", "GBP", "AUD", "CHF", "CNY", "KRW", "NZD", "CAD"] as const;
// The screens warn (the server does not refuse) beyond this difference from the baseline.
export const BASELINE_MARGIN_THB = 1000;

export interface Split {
  principal: number;
  gain: number;
  dividend: number;
}

export function suggestedSplit(preview: InboundPreview): Split | null {
  if (preview.error || preview.bot_unavailable) return null;
  return {
    principal: preview.fifo_baseline_principal_thb ?? 0,
    gain: preview.fifo_baseline_capital_gain_thb ?? 0,
    dividend: 0,
  };
}

export function strayFromBaseline(split: Split, baseline: Split | null): boolean {
  if (!baseline) return false;
  return Math.abs(split.principal - baseline.principal) > BASELINE_MARGIN_THB ||
    Math.abs(split.gain + split.dividend - baseline.gain) > BASELINE_MARGIN_THB;
}

// Sum of the parts less the baht amount (the server accepts a gap up to 1.0 either way).
export function splitGap(amount: number, split: Split): number {
  return split.principal + split.gain + split.dividend - amount;
}

// The ledger's refusals carry their own Thai text with the figures; show it as it came.
export function ledgerMessage(failure: Failure): string {
  if (failure.detail && !Object.keys(failure.fields).length && /[\u0E00-\u0E7F]|not found|editable/.test(failure.detail)) {
    return failure.detail;
  }
  return failure.message;
}

export function isOverPool(failure: Failure | null): boolean {
  return Boolean(failure?.detail?.includes("cost pool"));
}
