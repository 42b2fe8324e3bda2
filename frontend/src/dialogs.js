// Dialog plumbing shared by the forms: opening and closing, the error line inside a form,
// the confirmation prompt, the toast, and reading typed values out of form fields.

function openDialog(dialog) {
  const error = dialog.querySelector(".form-error");
  if (error) error.hidden = true;
  if (!dialog.open) dialog.showModal();
}

function closeDialog(dialog) {
  if (dialog.open) dialog.close();
}

function showFormError(form, message) {
  const line = form.querySelector(".form-error");
  line.textContent = message;
  line.hidden = !message;
}

// Runs `work` with the form's submit button disabled, and shows a failure inside the form.
async function submitting(form, work) {
  const button = form.querySelector("button[type=submit]");
  showFormError(form, "");
  button.disabled = true;
  try {
    await work();
  } catch (error) {
    showFormError(form, error.message || String(error));
  } finally {
    button.disabled = false;
  }
}

let toastTimer = null;
function toast(message, kind = "ok") {
  const box = byId("toast");
  box.textContent = message;
  box.className = `toast ${kind}`;
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { box.hidden = true; }, kind === "error" ? 7000 : 3500);
}

function confirmAction(title, text, confirmLabel = "ยืนยัน") {
  const dialog = byId("confirm-dialog");
  byId("confirm-title").textContent = title;
  byId("confirm-text").textContent = text;
  byId("confirm-ok").textContent = confirmLabel;
  dialog.returnValue = "";
  dialog.showModal();
  return new Promise((resolve) => {
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "ok"), { once: true });
  });
}

// Field readers: a blank field is `null`, so callers can tell "not given" from zero.
function fieldText(form, name) {
  const value = form.elements[name].value.trim();
  return value === "" ? null : value;
}

function fieldNumber(form, name) {
  // A number field holding text it cannot read (say "1,000") reports an empty value; that
  // must not pass as "not given".
  if (form.elements[name].validity && form.elements[name].validity.badInput) {
    throw new Error(`${FIELD_LABELS[name] || name}: ต้องเป็นตัวเลข (ไม่ต้องใส่จุลภาค)`);
  }
  const text = fieldText(form, name);
  if (text === null) return null;
  const number = Number(text);
  if (!Number.isFinite(number)) throw new Error(`${FIELD_LABELS[name] || name}: ต้องเป็นตัวเลข`);
  return number;
}

function setField(form, name, value) {
  form.elements[name].value = value === null || value === undefined ? "" : String(value);
}

// Only the fields that were filled in, so the server's own defaults apply to the rest.
function filledOnly(values) {
  return Object.fromEntries(Object.entries(values).filter(([, value]) => value !== null));
}

function wireCloseButtons() {
  for (const button of document.querySelectorAll("dialog [data-close]")) {
    button.addEventListener("click", () => closeDialog(button.closest("dialog")));
  }
}
