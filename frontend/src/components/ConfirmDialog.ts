// Contract: `confirmAction` asks before a change and resolves true only on an explicit yes.
// Destructive work can demand a typed word (`typed`): the confirm button stays disabled
// until the word is typed exactly.
import { useState } from "preact/hooks";
import { Store, useStore } from "../state/store.ts";
import { Dialog } from "./Dialog.ts";
import { html } from "./html.ts";
import { typedMatches } from "./typedWord.ts";

interface Request {
  title: string;
  text: string;
  confirmLabel: string;
  typed: string | null;
  resolve: (yes: boolean) => void;
}

const current = new Store<Request | null>(null);

export function confirmAction(
  title: string,
  text: string,
  options: { confirmLabel?: string; typed?: string } = {},
): Promise<boolean> {
  current.get()?.resolve(false);
  return new Promise((resolve) => {
    current.set({ title, text, confirmLabel: options.confirmLabel ?? "ยืนยัน", typed: options.typed ?? null, resolve });
  });
}

function answer(yes: boolean): void {
  const request = current.get();
  current.set(null);
  request?.resolve(yes);
}

// The field in which the word is typed; other dialogs that guard destructive work use it too.
export function TypedConfirmation({ word, value, onInput }: { word: string; value: string; onInput: (value: string) => void }) {
  return html`<label class="field">
    <span>พิมพ์ “${word}” เพื่อยืนยัน</span>
    <input
      name="typed_confirmation"
      type="text"
      autocomplete="off"
      value=${value}
      onInput=${(event: Event) => onInput((event.target as HTMLInputElement).value)}
    />
  </label>`;
}

function ConfirmBody({ request }: { request: Request }) {
  const [typed, setTyped] = useState("");
  const ready = request.typed === null || typedMatches(typed, request.typed);
  return html`<${Dialog} title=${request.title} onClose=${() => answer(false)}>
    <form
      novalidate
      onSubmit=${(event: Event) => {
        event.preventDefault();
        if (ready) answer(true);
      }}
    >
      <p class="confirm-text">${request.text}</p>
      ${request.typed !== null ? html`<${TypedConfirmation} word=${request.typed} value=${typed} onInput=${setTyped} />` : null}
      <div class="dialog-actions">
        <button type="button" class="secondary" onClick=${() => answer(false)}>ยกเลิก</button>
        <button type="submit" class="danger" disabled=${!ready}>${request.confirmLabel}</button>
      </div>
    </form>
  <//>`;
}

export function ConfirmHost() {
  const request = useStore(current);
  return request ? html`<${ConfirmBody} key=${request.title + request.text} request=${request} />` : null;
}
