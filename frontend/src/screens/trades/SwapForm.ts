// Swap from one holding into another, with the units received shown before saving.
import { endpoints } from "../../api/endpoints.ts";
import type { HoldingView } from "../../api/types.ts";
import { Dialog } from "../../components/Dialog.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { InputField, SelectField, TextAreaField, useForm } from "../../components/Fields.ts";
import { collect, type FieldKind } from "../../components/formValues.ts";
import { html } from "../../components/html.ts";
import { useSubmit } from "../../components/submit.ts";
import { toast } from "../../components/Toasts.ts";
import { formatDate } from "../../format/dates.ts";
import { parseAmount, quantity } from "../../format/numbers.ts";
import { closeDialog } from "../../shell/dialogs.ts";
import { holdingsOf, loadPortfolio, portfolio } from "../../state/portfolio.ts";
import { useStore } from "../../state/store.ts";
import { swapUnits } from "./preview.ts";

const KINDS: Record<string, FieldKind> = {
  order_date: "date",
  from_units: "number",
  to_units: "number",
  nav_from: "number",
  nav_to: "number",
  notes: "text",
};

export function SwapForm({ holding }: { holding: HoldingView }) {
  const targets = holdingsOf(useStore(portfolio)).filter((other) => other.id !== holding.id);
  const preferred = targets.find((other) => other.asset_type === holding.asset_type) ?? targets[0];
  const form = useForm({ order_date: formatDate(new Date()), to_holding_id: preferred ? String(preferred.id) : "" });
  const submit = useSubmit(form, () => [...Object.keys(KINDS), "to_holding_id"]);
  const target = targets.find((other) => String(other.id) === form.values.to_holding_id) ?? null;
  const read = (name: string) => parseAmount(form.values[name] ?? "");
  const preview = target
    ? swapUnits(read("from_units"), read("to_units"), read("nav_from"), read("nav_to"),
        { currentPrice: holding.current_price_native, currency: holding.native_ccy },
        { currentPrice: target.current_price_native, currency: target.native_ccy })
    : { units: null, estimated: false };

  const save = () => {
    const { body, errors } = collect(form.values, KINDS);
    if (!target) errors.to_holding_id = "เลือกสินทรัพย์ปลายทาง";
    if (body.from_units === undefined && !errors.from_units) errors.from_units = "จำเป็นต้องกรอก";
    return submit.run(errors, async () => {
      const result = await endpoints.swap({ ...body, from_holding_id: holding.id, to_holding_id: target!.id });
      closeDialog();
      toast(`สลับแล้ว: ออก ${quantity(Math.abs(result.out.units))} หน่วย เข้า ${quantity(result.in.units)} หน่วย`);
      await loadPortfolio();
    });
  };

  if (!targets.length) {
    return html`<${Dialog} title="สลับสินทรัพย์" onClose=${closeDialog}>
      <p>ต้องมีสินทรัพย์อย่างน้อยสองรายการจึงจะสลับได้</p>
      <div class="dialog-actions"><button type="button" onClick=${closeDialog}>ปิด</button></div>
    <//>`;
  }
  return html`<${Dialog} title="สลับสินทรัพย์" subtitle=${`จาก ${holding.display_name} (${holding.symbol}) · ถืออยู่ ${quantity(holding.quantity)} หน่วย`} onClose=${closeDialog}>
    <form novalidate data-testid="swap-form" onSubmit=${(event: Event) => { event.preventDefault(); void save(); }}>
      <div class="form-grid">
        <${SelectField} form=${form} name="to_holding_id" label="ไปยัง" wide=${true}
          options=${targets.map((other) => [String(other.id), `${other.display_name} (${other.symbol}, ${other.native_ccy})`] as const)} />
        <${InputField} form=${form} name="order_date" label="วันที่ทำรายการ" kind="date" />
        <${InputField} form=${form} name="from_units" label="จำนวนหน่วยที่สลับออก" kind="number" />
        <${InputField} form=${form} name="to_units" label="จำนวนหน่วยที่ได้รับ" kind="number" hint="จำเป็นเมื่อสลับข้ามสกุลเงิน" />
        <${InputField} form=${form} name="nav_from" label="ราคาต้นทางต่อหน่วย" kind="number" />
        <${InputField} form=${form} name="nav_to" label="ราคาปลายทางต่อหน่วย" kind="number" />
        <${TextAreaField} form=${form} name="notes" label="บันทึก" />
      </div>
      <p class="preview" data-testid="units-preview" aria-live="polite">
        ${preview.units !== null
          ? `จะได้รับ ${preview.estimated ? "ประมาณ " : ""}${quantity(preview.units)} หน่วย${preview.estimated ? " (จากราคาล่าสุด)" : ""}`
          : target && target.native_ccy !== holding.native_ccy
            ? "สลับข้ามสกุลเงิน กรุณาระบุจำนวนหน่วยที่ได้รับ"
            : "กรอกจำนวนหน่วยที่สลับออกเพื่อดูจำนวนหน่วยที่จะได้รับ"}
      </p>
      <${FailureNotice} failure=${submit.failure} />
      <div class="dialog-actions">
        <button type="button" class="secondary" onClick=${closeDialog}>ยกเลิก</button>
        <button type="submit" disabled=${submit.busy}>สลับ</button>
      </div>
    </form>
  <//>`;
}
