// Contract: labelled form fields. Each shows its own finding (a 422's message for the field
// named by `loc`, or the form's own check) beside it, marked aria-invalid and described by
// the message. Numbers and dates are plain text inputs: no browser-native validation bubble
// (which would speak English) and no locale-dependent date picker (mm/dd/yyyy).
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { html } from "./html.ts";

export type Values = Record<string, string>;
export type Errors = Record<string, string>;

export interface FormState {
  values: Values;
  errors: Errors;
  set: (name: string, value: string) => void;
  setMany: (values: Values) => void;
  setErrors: (errors: Errors) => void;
}

export function useForm(initial: Values): FormState {
  const [values, setValues] = useState<Values>(initial);
  const [errors, setErrors] = useState<Errors>({});
  return {
    values,
    errors,
    set: (name, value) => {
      setValues((current) => ({ ...current, [name]: value }));
      setErrors((current) => {
        if (!(name in current)) return current;
        const next = { ...current };
        delete next[name];
        return next;
      });
    },
    setMany: (more) => setValues((current) => ({ ...current, ...more })),
    setErrors,
  };
}

interface FrameProps {
  form: FormState;
  name: string;
  label: string;
  hint?: string;
  wide?: boolean;
  children: ComponentChildren;
}

export function fieldId(name: string): string {
  return `field-${name}`;
}

function Frame({ form, name, label, hint, wide = false, children }: FrameProps) {
  const error = form.errors[name];
  return html`<div class=${`field ${wide ? "wide" : ""} ${error ? "has-error" : ""}`} data-field=${name}>
    <label for=${fieldId(name)}>${label}</label>
    ${children}
    ${hint ? html`<span class="hint" id=${`${fieldId(name)}-hint`}>${hint}</span>` : null}
    ${error ? html`<span class="field-error" id=${`${fieldId(name)}-error`}>${error}</span>` : null}
  </div>`;
}

function describedBy(form: FormState, name: string, hint?: string): string | undefined {
  const ids = [hint ? `${fieldId(name)}-hint` : "", form.errors[name] ? `${fieldId(name)}-error` : ""].filter(Boolean);
  return ids.length ? ids.join(" ") : undefined;
}

interface InputProps {
  form: FormState;
  name: string;
  label: string;
  hint?: string;
  wide?: boolean;
  placeholder?: string;
  disabled?: boolean;
  kind?: "text" | "number" | "date";
  autofocus?: boolean;
  maxLength?: number;
}

export function InputField({ form, name, label, hint, wide, placeholder, disabled, kind = "text", autofocus, maxLength }: InputProps) {
  return html`<${Frame} form=${form} name=${name} label=${label} hint=${hint} wide=${wide}>
    <input
      id=${fieldId(name)}
      name=${name}
      type="text"
      inputmode=${kind === "number" ? "decimal" : undefined}
      placeholder=${placeholder ?? (kind === "date" ? "วว/ดด/ปปปป" : undefined)}
      autocomplete="off"
      maxlength=${maxLength}
      disabled=${disabled}
      autofocus=${autofocus}
      value=${form.values[name] ?? ""}
      aria-invalid=${form.errors[name] ? "true" : undefined}
      aria-describedby=${describedBy(form, name, hint)}
      onInput=${(event: Event) => form.set(name, (event.target as HTMLInputElement).value)}
    />
  <//>`;
}

export function SelectField({
  form,
  name,
  label,
  options,
  hint,
  wide,
  disabled,
}: {
  form: FormState;
  name: string;
  label: string;
  options: ReadonlyArray<readonly [string, string]>;
  hint?: string;
  wide?: boolean;
  disabled?: boolean;
}) {
  return html`<${Frame} form=${form} name=${name} label=${label} hint=${hint} wide=${wide}>
    <select
      id=${fieldId(name)}
      name=${name}
      disabled=${disabled}
      value=${form.values[name] ?? ""}
      aria-invalid=${form.errors[name] ? "true" : undefined}
      aria-describedby=${describedBy(form, name, hint)}
      onChange=${(event: Event) => form.set(name, (event.target as HTMLSelectElement).value)}
    >
      ${options.map(([value, text]) => html`<option key=${value} value=${value}>${text}</option>`)}
    </select>
  <//>`;
}

export function TextAreaField({ form, name, label, wide = true }: { form: FormState; name: string; label: string; wide?: boolean }) {
  return html`<${Frame} form=${form} name=${name} label=${label} wide=${wide}>
    <textarea
      id=${fieldId(name)}
      name=${name}
      rows="2"
      value=${form.values[name] ?? ""}
      aria-invalid=${form.errors[name] ? "true" : undefined}
      aria-describedby=${describedBy(form, name)}
      onInput=${(event: Event) => form.set(name, (event.target as HTMLTextAreaElement).value)}
    ></textarea>
  <//>`;
}
