// Sending a form: the form's own findings first (nothing is sent while any stands), then
// the request; a refusal's per-field findings go beside their fields and its message above
// the buttons, with the raw text behind "รายละเอียด".
import { useState } from "preact/hooks";
import { failureOf } from "../api/client.ts";
import type { Failure } from "../api/errors.ts";
import { FIELD_LABELS } from "../format/labels.ts";
import type { FormState } from "./Fields.ts";

export interface Submitter {
  busy: boolean;
  failure: Failure | null;
  run: (errors: Record<string, string>, send: () => Promise<void>) => Promise<void>;
}

export function useSubmit(form: FormState, shownFields: () => string[]): Submitter {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  const run = async (errors: Record<string, string>, send: () => Promise<void>) => {
    setFailure(null);
    if (Object.keys(errors).length) {
      form.setErrors(errors);
      return;
    }
    form.setErrors({});
    setBusy(true);
    try {
      await send();
    } catch (error) {
      const found = failureOf(error);
      const shown = new Set(shownFields());
      const beside: Record<string, string> = {};
      const elsewhere: string[] = [];
      for (const [name, message] of Object.entries(found.fields)) {
        if (shown.has(name)) beside[name] = message;
        else elsewhere.push(`${FIELD_LABELS[name] ?? name}: ${message}`);
      }
      form.setErrors(beside);
      setFailure(elsewhere.length ? { ...found, message: `${found.message} (${elsewhere.join(", ")})` } : found);
    } finally {
      setBusy(false);
    }
  };
  return { busy, failure, run };
}
