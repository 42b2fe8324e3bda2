// Contract: the actions of one table row behind one button, so a wide table fits at 960 px.
// The button is named for its row ("การทำงานของ …") for screen readers; the menu opens with
// Enter, Space or ArrowDown, moves with the arrow keys, closes with Esc (focus back on the
// button) or a click elsewhere.
import { useEffect, useRef, useState } from "preact/hooks";
import { html } from "./html.ts";

export interface RowAction {
  label: string;
  run: () => void;
  danger?: boolean;
}

export function RowMenu({ name, actions }: { name: string; actions: RowAction[] }) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; right: number }>({ top: 0, right: 0 });
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLUListElement>(null);

  const items = () => [...(menu.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];

  const show = () => {
    const rect = button.current?.getBoundingClientRect();
    if (rect) setPlace({ top: rect.bottom + 4, right: Math.max(8, window.innerWidth - rect.right) });
    setOpen(true);
  };
  const hide = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    items()[0]?.focus();
    const outside = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!menu.current?.contains(target) && !button.current?.contains(target)) hide(false);
    };
    const away = () => hide(false);
    document.addEventListener("mousedown", outside);
    window.addEventListener("scroll", away, true);
    window.addEventListener("resize", away);
    return () => {
      document.removeEventListener("mousedown", outside);
      window.removeEventListener("scroll", away, true);
      window.removeEventListener("resize", away);
    };
  }, [open]);

  const onMenuKey = (event: KeyboardEvent) => {
    const list = items();
    const index = list.indexOf(document.activeElement as HTMLButtonElement);
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      hide(true);
    } else if (event.key === "ArrowDown") {
      event.preventDefault();
      list[(index + 1) % list.length]?.focus();
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      list[(index - 1 + list.length) % list.length]?.focus();
    } else if (event.key === "Tab") {
      hide(false);
    }
  };

  return html`<span class="row-menu">
    <button
      ref=${button}
      type="button"
      class="icon-button row-menu-button"
      aria-haspopup="menu"
      aria-expanded=${open ? "true" : "false"}
      aria-label=${`การทำงานของ ${name}`}
      onClick=${() => (open ? hide(false) : show())}
      onKeyDown=${(event: KeyboardEvent) => {
        if (event.key === "ArrowDown" && !open) {
          event.preventDefault();
          show();
        }
      }}
    >⋯</button>
    ${open
      ? html`<ul ref=${menu} class="menu" role="menu" aria-label=${`การทำงานของ ${name}`}
          style=${{ top: `${place.top}px`, right: `${place.right}px` }} onKeyDown=${onMenuKey}>
          ${actions.map(
            (action) => html`<li key=${action.label} role="none">
              <button
                type="button"
                role="menuitem"
                class=${action.danger ? "danger-text" : ""}
                onClick=${() => {
                  hide(false);
                  action.run();
                }}
              >${action.label}</button>
            </li>`,
          )}
        </ul>`
      : null}
  </span>`;
}
