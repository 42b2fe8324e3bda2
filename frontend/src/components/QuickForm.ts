// Contract: a small "add" form from a list of fields, in a dialog opened by its own button
// (so forms that share field names never share element ids on one screen). The typed text
// goes through formValues.collect (Thai findings beside their fields, nothing sent while
// one stands); required fields are checked first; a refusal shows beside its fields or
// above the button. A successful send closes the dialog.
import { useState } from "preact/hooks";
import { Dialog } from "./Dialog.ts";
import { FailureNotice } from "./FailureNotice.ts";
import { InputField, SelectField, useForm } from "./Fields.ts";
import { collect, type FieldKind } from "./formValues.ts";
import { html } from "./html.ts";
import { useSubmit } from "./submit.ts";

export interface QuickField {
  name: string;
  label: string;
  kind: FieldKind;
  required?: boolean;
  options?: ReadonlyArray<readonly [string, string]>;
  hint?: string;
}

interface QuickFormProps {
  opener: string;
  fields: QuickField[];
  submitLabel: string;
  testId: string;
  initial?: Record<string, string>;
  onSend: (body: Record<string, unknown>) => Promise<void>;
}

export function QuickForm(props: QuickFormProps) {
  const [open, setOpen] = useState(false);
  return html`<button type="button" class="secondary" data-testid=${`${props.testId}-open`} onClick=${() => setOpen(true)}>${props.opener}</button>
    ${open ? html`<${Dialog} title=${props.opener} onClose=${() => setOpen(false)}>
      <${FormBody} ...${props} onDone=${() => setOpen(false)} />
    <//>` : null}`;
}

function FormBody({ fields, submitLabel, testId, initial = {}, onSend, onDone }: QuickFormProps & { onDone: () => void }) {
  const form = useForm(initial);
  const submit = useSubmit(form, () => fields.map((field) => field.name));
  const kinds = Object.fromEntries(fields.map((field) => [field.name, field.kind]));
  const save = () => {
    const { body, errors } = collect(form.values, kinds);
    for (const field of fields) {
      if (field.required && body[field.name] === undefined && !errors[field.name]) errors[field.name] = "จำเป็นต้องกรอก";
    }
    return submit.run(errors, async () => {
      await onSend(body);
      onDone();
    });
  };
  return html`<form novalidate class="quick-form" data-testid=${testId}
      onSubmit=${(event: Event) => { event.preventDefault(); void save(); }}>
    <div class="form-grid">
      ${fields.map((field) => field.options
        ? html`<${SelectField} key=${field.name} form=${form} name=${field.name} label=${field.label} options=${field.options} hint=${field.hint} />`
        : html`<${InputField} key=${field.name} form=${form} name=${field.name} label=${field.label}
            kind=${field.kind === "date" ? "date" : field.kind === "number" || field.kind === "integer" ? "number" : "text"} hint=${field.hint} />`)}
    </div>
    <${FailureNotice} failure=${submit.failure} />
    <div class="dialog-actions"><button type="submit" disabled=${submit.busy}>${submitLabel}</button></div>
  </form>`;
}
