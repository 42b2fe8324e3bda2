// Progress of long work: a bar with a known fraction, or an indeterminate one, with its
// text readable by screen readers.
import { html } from "./html.ts";

export function Progress({ label, fraction = null }: { label: string; fraction?: number | null }) {
  const known = typeof fraction === "number" && Number.isFinite(fraction);
  const percent = known ? Math.round(Math.min(1, Math.max(0, fraction)) * 100) : null;
  return html`<div class="progress">
    <div
      class=${`progress-track ${known ? "" : "indeterminate"}`}
      role="progressbar"
      aria-label=${label}
      aria-valuemin=${known ? 0 : undefined}
      aria-valuemax=${known ? 100 : undefined}
      aria-valuenow=${known ? percent : undefined}
    >
      <span class="progress-bar" style=${known ? { width: `${percent}%` } : undefined}></span>
    </div>
    <span class="progress-label">${label}${known ? ` ${percent}%` : ""}</span>
  </div>`;
}
