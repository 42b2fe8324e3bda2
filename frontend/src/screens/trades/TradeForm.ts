// Buy or sell of one holding, with the units it will move shown before saving.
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
import { TRADE_STATES } from "../../format/labels.ts";
import { money, parseAmount, quantity } from "../../format/numbers.ts";
import { closeDialog } from "../../shell/dialogs.ts";
import { loadPortfolio } from "../../state/portfolio.ts";
import { tradeUnits } from "./preview.ts";

const KINDS: Record<string, FieldKind> = {
  order_date: "date",
  units: "number",
  amount_native: "number",
  nav_used: "number",
  fees_native: "number",
  state: "choice",
  confirmation_no: "text",
  notes: "text",
};

export function TradeForm({ holding, side }: { holding: HoldingView; side: "buy" | "sell" }) {
  const buying = side === "buy";
  const form = useForm({ order_date: formatDate(new Date()), state: "executed" });
  const submit = useSubmit(form, () => Object.keys(KINDS));
  const read = (name: string) => parseAmount(form.values[name] ?? "");
  const preview = tradeUnits(read("units"), read("amount_native"), read("nav_used"));

  const save = () => {
    const { body, errors } = collect(form.values, KINDS);
    if (!body.order_date && !errors.order_date) errors.order_date = "จำเป็นต้องกรอก";
    if (body.units === undefined && body.amount_native === undefined && !errors.units) errors.units = "กรอกจำนวนหน่วยหรือจำนวนเงินอย่างน้อยหนึ่งช่อง";
    return submit.run(errors, async () => {
      const row = await endpoints.trade(holding.id, side, body);
      closeDialog();
      const verb = buying ? "ซื้อ" : "ขาย";
      if (row.state === "ordered" && body.state !== "ordered") {
        toast(`บันทึกการ${verb}เป็น “ส่งคำสั่ง” เพราะยังไม่ทราบราคาหรือจำนวน ยอดถือครองจึงยังไม่เปลี่ยน`, "warn");
      } else {
        toast(`บันทึกการ${verb} ${quantity(Math.abs(row.units ?? 0))} หน่วยแล้ว`);
      }
      await loadPortfolio();
    });
  };

  return html`<${Dialog}
    title=${buying ? `ซื้อเพิ่ม: ${holding.display_name}` : `ขาย: ${holding.display_name}`}
    subtitle=${`${holding.symbol} · ถืออยู่ ${quantity(holding.quantity)} หน่วย · ต้นทุนเฉลี่ย ${money(holding.avg_cost_native)} ${holding.native_ccy}`}
    onClose=${closeDialog}
  >
    <form novalidate data-testid="trade-form" onSubmit=${(event: Event) => { event.preventDefault(); void save(); }}>
      <div class="form-grid">
        <${InputField} form=${form} name="order_date" label="วันที่ทำรายการ" kind="date" />
        <${SelectField} form=${form} name="state" label="สถานะ" options=${TRADE_STATES} />
        <${InputField} form=${form} name="units" label="จำนวนหน่วย" kind="number" autofocus=${true} />
        <${InputField} form=${form} name="amount_native" label=${buying ? `จำนวนเงินที่จ่าย (${holding.native_ccy})` : `จำนวนเงินที่ได้รับ (${holding.native_ccy})`} kind="number" />
        <${InputField} form=${form} name="nav_used" label="ราคาต่อหน่วย" kind="number" hint="เว้นว่างให้โปรแกรมหาราคาให้ (ถ้าหาได้)" />
        <${InputField} form=${form} name="fees_native" label="ค่าธรรมเนียม" kind="number" />
        <${InputField} form=${form} name="confirmation_no" label="เลขที่ยืนยันรายการ" />
        <${TextAreaField} form=${form} name="notes" label="บันทึก" />
      </div>
      <p class="preview" data-testid="units-preview" aria-live="polite">
        ${preview.units !== null
          ? `${buying ? "จะได้รับ" : "จะขาย"} ${quantity(preview.units)} หน่วย`
          : "กรอกจำนวนหน่วย หรือจำนวนเงินพร้อมราคาต่อหน่วย เพื่อดูจำนวนหน่วยก่อนบันทึก"}
      </p>
      <${FailureNotice} failure=${submit.failure} />
      <div class="dialog-actions">
        <button type="button" class="secondary" onClick=${closeDialog}>ยกเลิก</button>
        <button type="submit" disabled=${submit.busy}>${buying ? "บันทึกการซื้อ" : "บันทึกการขาย"}</button>
      </div>
    </form>
  <//>`;
}
