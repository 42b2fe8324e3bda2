// Placeholders with the shape of the content, shown while the server computes a cold
// portfolio, so the page does not jump when the figures arrive.
import { html } from "./html.ts";

export function SkeletonLines({ lines = 3 }: { lines?: number }) {
  return html`<div class="skeleton-block" aria-hidden="true">
    ${Array.from({ length: lines }, (_, index) => html`<span key=${index} class="skeleton-line"></span>`)}
  </div>`;
}

export function SkeletonCards({ count = 4 }: { count?: number }) {
  return html`<div class="cards" aria-busy="true" aria-label="กำลังโหลดสรุปพอร์ต">
    ${Array.from(
      { length: count },
      (_, index) => html`<div key=${index} class="card skeleton-card"><${SkeletonLines} lines=${2} /></div>`,
    )}
  </div>`;
}
