// Contract: a modal dialog on the native <dialog> element. While open, Tab and Shift+Tab
// stay inside it, Esc closes it (unless `dismissable` is false, as for a forced update),
// and on close the focus returns to where it was.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { html } from "./html.ts";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => element.offsetParent !== null);
}

interface DialogProps {
  title: string;
  onClose: () => void;
  children: ComponentChildren;
  subtitle?: string;
  wide?: boolean;
  dismissable?: boolean;
  labelId?: string;
}

let dialogSerial = 0;

export function Dialog({ title, subtitle, onClose, children, wide = false, dismissable = true }: DialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useRef(`dialog-title-${++dialogSerial}`).current;

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const previous = document.activeElement as HTMLElement | null;
    if (!dialog.open) dialog.showModal();
    // The first control of the content, not the close button of the header.
    const items = focusableIn(dialog);
    const first = dialog.querySelector<HTMLElement>("[autofocus]") ?? items.find((item) => !item.closest(".dialog-head")) ?? items[0];
    first?.focus();
    return () => {
      if (dialog.open) dialog.close();
      if (previous && document.contains(previous)) previous.focus();
    };
  }, []);

  const onCancel = (event: Event) => {
    event.preventDefault();
    if (dismissable) onClose();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || !ref.current) return;
    const items = focusableIn(ref.current);
    if (!items.length) return;
    const first = items[0]!;
    const last = items[items.length - 1]!;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return html`<dialog
    ref=${ref}
    class=${wide ? "wide-dialog" : ""}
    aria-labelledby=${titleId}
    onCancel=${onCancel}
    onKeyDown=${onKeyDown}
  >
    <div class="dialog-body">
      <header class="dialog-head">
        <div>
          <h2 id=${titleId}>${title}</h2>
          ${subtitle ? html`<p class="muted">${subtitle}</p>` : null}
        </div>
        ${dismissable
          ? html`<button type="button" class="icon-button" aria-label="ปิดหน้าต่าง" onClick=${onClose}>×</button>`
          : null}
      </header>
      ${children}
    </div>
  </dialog>`;
}
