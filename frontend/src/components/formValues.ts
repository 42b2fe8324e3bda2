// Contract: pure conversion of a form's typed text into a request body. Each field has a
// kind; text is trimmed, numbers accept separators ("1,234.5"), dates accept dd/mm/yyyy in
// either era. Empty fields are left out, or sent as null when `clearEmpty` (an edit that
// clears an optional value). Text that cannot be read becomes a Thai finding for its field
// instead of a guess.
import { parseDateInput } from "../format/dates.ts";
import { parseAmount } from "../format/numbers.ts";

export type FieldKind = "text" | "number" | "integer" | "date" | "choice";

export interface Collected {
  body: Record<string, unknown>;
  errors: Record<string, string>;
}

export function collect(
  values: Record<string, string>,
  kinds: Record<string, FieldKind>,
  options: { clearEmpty?: boolean } = {},
): Collected {
  const body: Record<string, unknown> = {};
  const errors: Record<string, string> = {};
  for (const [name, kind] of Object.entries(kinds)) {
    const text = (values[name] ?? "").trim();
    if (text === "") {
      if (options.clearEmpty) body[name] = null;
      continue;
    }
    if (kind === "number" || kind === "integer") {
      const number = parseAmount(text);
      if (number === null) errors[name] = "ต้องเป็นตัวเลข";
      else if (kind === "integer" && !Number.isInteger(number)) errors[name] = "ต้องเป็นจำนวนเต็ม";
      else body[name] = number;
    } else if (kind === "date") {
      const iso = parseDateInput(text);
      if (iso === null) errors[name] = "ต้องเป็นวันที่ เช่น 21/05/2026";
      else body[name] = iso;
    } else {
      body[name] = text;
    }
  }
  return { body, errors };
}

// The fields of `after` that differ from `before` (null and absent count as the same).
export function changedFields(before: Record<string, unknown>, after: Record<string, unknown>): Record<string, unknown> {
  const changes: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(after)) {
    const previous = before[name] ?? null;
    if ((value ?? null) !== previous) changes[name] = value;
  }
  return changes;
}
