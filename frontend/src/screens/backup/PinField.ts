// A PIN input that never offers to remember or fill in what was typed; its value lives in
// the owner's state only until the request that uses it is sent.
import { html } from "../../components/html.ts";

export function PinField({ id, label, value, onInput, hint, disabled = false }: {
  id: string; label: string; value: string; onInput: (value: string) => void; hint?: string; disabled?: boolean;
}) {
  return html`<div class="field" data-field=${id}>
    <label for=${id}>${label}</label>
    <input id=${id} name=${id} type="password" autocomplete="off" inputmode="numeric" spellcheck=${false}
      disabled=${disabled} value=${value} aria-describedby=${hint ? `${id}-hint` : undefined}
      onInput=${(event: Event) => onInput((event.target as HTMLInputElement).value)} />
    ${hint ? html`<span class="hint" id=${`${id}-hint`}>${hint}</span>` : null}
  </div>`;
}
