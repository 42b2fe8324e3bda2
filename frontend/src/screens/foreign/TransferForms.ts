// The dialogs of the foreign-income screen: money sent out, money brought back (with the
// preview of its baht amount and the suggested split), and the edit of a recorded row.
import { useState } from "preact/hooks";
import { endpoints } from "../../api/endpoints.ts";
import { failureOf } from "../../api/client.ts";
import type { Failure } from "../../api/errors.ts";
import type { FxTransfer, InboundPreview } from "../../api/types.ts";
import { Dialog } from "../../components/Dialog.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { InputField, SelectField, TextAreaField, useForm, type FormState } from "../../components/Fields.ts";
import { collect, type FieldKind } from "../../components/formValues.ts";
import { html } from "../../components/html.ts";
import { useSubmit } from "../../components/submit.ts";
import { toast } from "../../components/Toasts.ts";
import { formatDate } from "../../format/dates.ts";
import { baht, decimal, parseAmount } from "../../format/numbers.ts";
import { FX_CURRENCIES, isOverPool, ledgerMessage, splitGap, strayFromBaseline, suggestedSplit } from "./split.ts";

const CURRENCY_OPTIONS = FX_CURRENCIES.map((code) => [code, code] as const);
const PLATFORM_HINT = "เช่น InnovestX, Liberator, WeBull, IBKR";

function LedgerFailure({ failure }: { failure: Failure | null }) {
  return html`<${FailureNotice} failure=${failure ? { ...failure, message: ledgerMessage(failure) } : null} />`;
}

function Check({ id, label, checked, onChange }: { id: string; label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return html`<div class="field wide check">
    <input id=${id} type="checkbox" checked=${checked} onChange=${(event: Event) => onChange((event.target as HTMLInputElement).checked)} />
    <label for=${id}>${label}</label>
  </div>`;
}

function Actions({ busy, label, onClose }: { busy: boolean; label: string; onClose: () => void }) {
  return html`<div class="dialog-actions">
    <button type="button" class="secondary" onClick=${onClose}>ยกเลิก</button>
    <button type="submit" disabled=${busy}>${label}</button>
  </div>`;
}

const OUTBOUND: Record<string, FieldKind> = {
  event_date: "date", platform: "text", to_currency: "choice", from_amount_thb: "number",
  to_amount_native: "number", fees_native: "number", fees_currency: "choice", reference_no: "text", notes: "text",
};

export function OutboundForm({ onClose, onSaved }: { onClose: () => void; onSaved: () => void }) {
  const form = useForm({ event_date: formatDate(new Date()), to_currency: "USD" });
  const submit = useSubmit(form, () => Object.keys(OUTBOUND));
  const save = () => {
    const { body, errors } = collect(form.values, OUTBOUND);
    return submit.run(errors, async () => {
      const row = await endpoints.createOutbound(body);
      toast(`บันทึกเงินโอนออก ${baht(row.from_amount)} แล้ว${row.bot_rate === null ? " (ไม่พบอัตรา ธปท. ของวันนั้น)" : ""}`);
      onSaved();
    });
  };
  return html`<${Dialog} title="บันทึกเงินโอนออกไปต่างประเทศ" onClose=${onClose}>
    <form novalidate data-testid="outbound-form" onSubmit=${(event: Event) => { event.preventDefault(); void save(); }}>
      <div class="form-grid">
        <${InputField} form=${form} name="event_date" label="วันที่โอน" kind="date" />
        <${InputField} form=${form} name="platform" label="โบรกเกอร์หรือช่องทาง" hint=${PLATFORM_HINT} maxLength=${60} autofocus=${true} />
        <${SelectField} form=${form} name="to_currency" label="สกุลเงินปลายทาง" options=${CURRENCY_OPTIONS} />
        <${InputField} form=${form} name="from_amount_thb" label="ยอดเงินบาทที่โอนออก" kind="number" />
        <${InputField} form=${form} name="to_amount_native" label="ยอดเงินต่างประเทศที่ได้รับ" kind="number" />
        <${InputField} form=${form} name="fees_native" label="ค่าธรรมเนียม" kind="number" />
        <${SelectField} form=${form} name="fees_currency" label="สกุลเงินค่าธรรมเนียม" options=${[["", "—"], ...CURRENCY_OPTIONS]} />
        <${InputField} form=${form} name="reference_no" label="เลขอ้างอิง" maxLength=${120} />
        <${TextAreaField} form=${form} name="notes" label="บันทึก" />
      </div>
      <${LedgerFailure} failure=${submit.failure} />
      <${Actions} busy=${submit.busy} label="บันทึกเงินโอนออก" onClose=${onClose} />
    </form>
  <//>`;
}

const INBOUND: Record<string, FieldKind> = {
  event_date: "date", platform: "text", from_currency: "choice", from_amount_native: "number", to_amount_thb: "number",
  principal_thb: "number", capital_gain_thb: "number", dividend_thb: "number", fees_native: "number",
  fees_currency: "choice", reference_no: "text", notes: "text",
};

function PreviewFigures({ preview, stray }: { preview: InboundPreview; stray: boolean }) {
  if (preview.error) return html`<p class="preview" data-testid="inbound-preview">${preview.error}</p>`;
  if (preview.bot_unavailable) {
    return html`<p class="preview" data-testid="inbound-preview">ไม่พบอัตรา ธปท. ของวันนั้น กรุณากรอกยอดเงินบาทที่ได้รับเอง</p>`;
  }
  return html`<div class="preview" data-testid="inbound-preview" aria-live="polite">
    <p>ยอดเงินบาท ${baht(preview.to_amount_thb_input ?? 0)}${preview.bot_used ? ` (อัตรา ธปท. ${decimal(preview.bot_used, 4)})` : ""}</p>
    <p>แนะนำ: เงินต้น ${baht(preview.fifo_baseline_principal_thb ?? 0)} · กำไร ${baht(preview.fifo_baseline_capital_gain_thb ?? 0)}
      · ต้นทุนคงเหลือทุกสกุล ${baht(preview.cost_remaining_thb ?? 0)}</p>
    ${stray ? html`<p class="warn" data-testid="baseline-warning">การแบ่งที่กรอกต่างจากที่แนะนำเกิน 1,000 บาท กรุณาตรวจกับ statement ของโบรกเกอร์</p>` : null}
  </div>`;
}

function splitOf(form: FormState) {
  const read = (name: string) => parseAmount(form.values[name] ?? "") ?? 0;
  return { principal: read("principal_thb"), gain: read("capital_gain_thb"), dividend: read("dividend_thb") };
}

export function InboundForm({ onClose, onSaved }: { onClose: () => void; onSaved: () => void }) {
  const form = useForm({ event_date: formatDate(new Date()), from_currency: "USD" });
  const [earnedAfter2024, setEarnedAfter2024] = useState(true);
  const [acknowledged, setAcknowledged] = useState(false);
  const [preview, setPreview] = useState<InboundPreview | null>(null);
  const [previewFailure, setPreviewFailure] = useState<Failure | null>(null);
  const submit = useSubmit(form, () => Object.keys(INBOUND));
  const split = splitOf(form);
  const baseline = preview ? suggestedSplit(preview) : null;
  const amount = parseAmount(form.values.to_amount_thb ?? "") ?? preview?.to_amount_thb_input ?? null;

  const askPreview = async () => {
    const { body } = collect(form.values, INBOUND);
    setPreviewFailure(null);
    try {
      setPreview(await endpoints.previewInbound({
        from_currency: body.from_currency, from_amount_native: body.from_amount_native,
        to_amount_thb: body.to_amount_thb, event_date: body.event_date,
      }));
    } catch (error) {
      setPreviewFailure(failureOf(error));
    }
  };
  const useSuggestion = () => {
    if (!baseline) return;
    form.setMany({ principal_thb: String(baseline.principal), capital_gain_thb: String(baseline.gain), dividend_thb: "0" });
  };
  const save = () => {
    const { body, errors } = collect(form.values, INBOUND);
    body.is_post_2024_income = earnedAfter2024;
    body.ack_principal_over_pool = acknowledged;
    return submit.run(errors, async () => {
      const row = await endpoints.createInbound(body);
      toast(`บันทึกเงินนำกลับ ${baht(row.to_amount)} แล้ว`);
      onSaved();
    });
  };
  return html`<${Dialog} title="บันทึกเงินนำกลับเข้าประเทศไทย" wide=${true} onClose=${onClose}>
    <form novalidate data-testid="inbound-form" onSubmit=${(event: Event) => { event.preventDefault(); void save(); }}>
      <div class="form-grid">
        <${InputField} form=${form} name="event_date" label="วันที่รับเงิน" kind="date" />
        <${InputField} form=${form} name="platform" label="โบรกเกอร์หรือช่องทาง" hint=${PLATFORM_HINT} maxLength=${60} autofocus=${true} />
        <${SelectField} form=${form} name="from_currency" label="สกุลเงินต้นทาง" options=${CURRENCY_OPTIONS} />
        <${InputField} form=${form} name="from_amount_native" label="ยอดเงินต่างประเทศ" kind="number" />
        <${InputField} form=${form} name="to_amount_thb" label="ยอดเงินบาทที่ได้รับ" kind="number" hint="เว้นว่างให้ใช้อัตรา ธปท. ของวันนั้น" />
      </div>
      <div class="dialog-actions">
        <button type="button" class="secondary" data-testid="ask-preview" onClick=${() => void askPreview()}>ดูยอดและการแบ่งที่แนะนำ</button>
        <button type="button" class="secondary" data-testid="use-suggestion" disabled=${!baseline} onClick=${useSuggestion}>ใช้การแบ่งที่แนะนำ</button>
      </div>
      ${preview ? html`<${PreviewFigures} preview=${preview} stray=${strayFromBaseline(split, baseline)} />` : null}
      <${LedgerFailure} failure=${previewFailure} />
      <div class="form-grid">
        <${InputField} form=${form} name="principal_thb" label="เงินต้น (ไม่ต้องเสียภาษี)" kind="number" />
        <${InputField} form=${form} name="capital_gain_thb" label="กำไรจากการขาย" kind="number" />
        <${InputField} form=${form} name="dividend_thb" label="เงินปันผล/ดอกเบี้ย" kind="number" />
        <${InputField} form=${form} name="fees_native" label="ค่าธรรมเนียม" kind="number" />
        <${SelectField} form=${form} name="fees_currency" label="สกุลเงินค่าธรรมเนียม" options=${[["", "—"], ...CURRENCY_OPTIONS]} />
        <${InputField} form=${form} name="reference_no" label="เลขอ้างอิง" maxLength=${120} />
        <${TextAreaField} form=${form} name="notes" label="บันทึก" />
        <${Check} id="field-is_post_2024_income" label="เป็นรายได้ที่เกิดตั้งแต่ 1 มกราคม 2567" checked=${earnedAfter2024} onChange=${setEarnedAfter2024} />
        ${isOverPool(submit.failure) || acknowledged
          ? html`<${Check} id="field-ack_principal_over_pool" label="ยืนยันเงินต้นตาม statement ของโบรกเกอร์" checked=${acknowledged} onChange=${setAcknowledged} />`
          : null}
      </div>
      ${amount !== null ? html`<p class="muted small" data-testid="split-gap">ผลรวมต่างจากยอดเงินบาท ${decimal(splitGap(amount, split))} บาท</p>` : null}
      <${LedgerFailure} failure=${submit.failure} />
      <${Actions} busy=${submit.busy} label="บันทึกเงินนำกลับ" onClose=${onClose} />
    </form>
  <//>`;
}

const PATCH_META: Record<string, FieldKind> = { reference_no: "text", notes: "text" };
const PATCH_SPLIT: Record<string, FieldKind> = { principal_thb: "number", capital_gain_thb: "number", dividend_thb: "number" };

export function PatchForm({ row, onClose, onSaved }: { row: FxTransfer; onClose: () => void; onSaved: () => void }) {
  const inbound = row.event_type === "inbound";
  const form = useForm({
    reference_no: row.reference_no ?? "", notes: row.notes ?? "",
    principal_thb: String(row.principal_thb), capital_gain_thb: String(row.capital_gain_thb), dividend_thb: String(row.dividend_thb),
  });
  const [earnedAfter2024, setEarnedAfter2024] = useState(row.is_post_2024_income);
  const [acknowledged, setAcknowledged] = useState(false);
  const submit = useSubmit(form, () => [...Object.keys(PATCH_META), ...(inbound ? Object.keys(PATCH_SPLIT) : [])]);
  const save = () => {
    const meta = collect(form.values, PATCH_META, { clearEmpty: true });
    const parts = inbound ? collect(form.values, PATCH_SPLIT) : { body: {}, errors: {} };
    const body: Record<string, unknown> = { ...meta.body };
    const current = { principal_thb: row.principal_thb, capital_gain_thb: row.capital_gain_thb, dividend_thb: row.dividend_thb };
    if (inbound && Object.entries(parts.body).some(([name, value]) => current[name as keyof typeof current] !== value)) {
      Object.assign(body, parts.body, { ack_principal_over_pool: acknowledged });
    }
    if (inbound && earnedAfter2024 !== row.is_post_2024_income) body.is_post_2024_income = earnedAfter2024;
    return submit.run({ ...meta.errors, ...parts.errors }, async () => {
      await endpoints.patchTransfer(row.id, body);
      toast("บันทึกการแก้ไขแล้ว");
      onSaved();
    });
  };
  return html`<${Dialog} title=${`แก้ไขรายการ ${formatDate(row.event_date)} · ${row.platform}`}
      subtitle="ยอดเงิน อัตรา วันที่ สกุลเงิน และโบรกเกอร์แก้ไม่ได้ ถ้าผิดให้ยกเลิกแล้วบันทึกใหม่" onClose=${onClose}>
    <form novalidate data-testid="patch-form" onSubmit=${(event: Event) => { event.preventDefault(); void save(); }}>
      <div class="form-grid">
        <${InputField} form=${form} name="reference_no" label="เลขอ้างอิง" maxLength=${120} autofocus=${true} />
        <${TextAreaField} form=${form} name="notes" label="บันทึก" />
        ${inbound ? html`
          <${InputField} form=${form} name="principal_thb" label="เงินต้น" kind="number" />
          <${InputField} form=${form} name="capital_gain_thb" label="กำไรจากการขาย" kind="number" />
          <${InputField} form=${form} name="dividend_thb" label="เงินปันผล/ดอกเบี้ย" kind="number" />
          <${Check} id="field-is_post_2024_income" label="เป็นรายได้ที่เกิดตั้งแต่ 1 มกราคม 2567" checked=${earnedAfter2024} onChange=${setEarnedAfter2024} />
          ${isOverPool(submit.failure) || acknowledged
            ? html`<${Check} id="field-ack_principal_over_pool" label="ยืนยันเงินต้นตาม statement ของโบรกเกอร์" checked=${acknowledged} onChange=${setAcknowledged} />`
            : null}` : null}
      </div>
      <${LedgerFailure} failure=${submit.failure} />
      <${Actions} busy=${submit.busy} label="บันทึกการแก้ไข" onClose=${onClose} />
    </form>
  <//>`;
}
