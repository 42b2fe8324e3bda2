// An amount of money that the privacy switch can hide. Hidden amounts keep their width
// roughly, so the layout does not jump when the switch is flipped.
import { preferences } from "../state/preferences.ts";
import { useStore } from "../state/store.ts";
import { html } from "./html.ts";

export const HIDDEN_AMOUNT = "•••••";

export function Amount({ text, className = "" }: { text: string; className?: string }) {
  const { hideAmounts } = useStore(preferences);
  if (hideAmounts) {
    return html`<span class=${`amount hidden-amount ${className}`} aria-label="ซ่อนจำนวนเงินอยู่">${HIDDEN_AMOUNT}</span>`;
  }
  return html`<span class=${`amount ${className}`}>${text}</span>`;
}
