// Contract: short messages after an action, read out by screen readers through one
// aria-live region. A toast may carry the server's raw text behind "รายละเอียด".
import { Store, useStore } from "../state/store.ts";
import { html } from "./html.ts";

export type ToastKind = "info" | "success" | "warn" | "error";

interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
  detail: string | null;
}

const toasts = new Store<Toast[]>([]);
let serial = 0;
const SHOWN_MS = 6000;

export function toast(text: string, kind: ToastKind = "success", detail: string | null = null): void {
  const id = ++serial;
  toasts.update((list) => [...list.slice(-3), { id, text, kind, detail }]);
  // Errors stay until dismissed: the user may want to read the details.
  if (kind !== "error") setTimeout(() => dismiss(id), SHOWN_MS);
}

function dismiss(id: number): void {
  toasts.update((list) => list.filter((item) => item.id !== id));
}

export function ToastRegion() {
  const list = useStore(toasts);
  return html`<div class="toasts" aria-live="polite" aria-relevant="additions text">
    ${list.map(
      (item) => html`<div key=${item.id} class=${`toast ${item.kind}`} role=${item.kind === "error" ? "alert" : "status"}>
        <p>${item.text}</p>
        ${item.detail ? html`<details><summary>รายละเอียด</summary><pre>${item.detail}</pre></details>` : null}
        <button type="button" class="toast-close" aria-label="ปิดข้อความ" onClick=${() => dismiss(item.id)}>×</button>
      </div>`,
    )}
  </div>`;
}
