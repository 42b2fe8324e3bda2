// The add and edit dialog of a holding: the type's own fields, the search that fills the
// symbol (or manual entry of a fund when the register lacks it or the app is offline), and
// the request (POST of what is filled for a new holding, PATCH of what changed for an edit).
import { endpoints } from "../../api/endpoints.ts";
import type { HoldingView } from "../../api/types.ts";
import { Dialog } from "../../components/Dialog.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { InputField, SelectField, TextAreaField, useForm, type Values } from "../../components/Fields.ts";
import { changedFields, collect } from "../../components/formValues.ts";
import { html } from "../../components/html.ts";
import { useSubmit } from "../../components/submit.ts";
import { toast } from "../../components/Toasts.ts";
import { formatDate } from "../../format/dates.ts";
import { ASSET_TYPES, BOND_TYPES, CURRENCIES, GOLD_KINDS, OCCUPANCY_STATUSES } from "../../format/labels.ts";
import { closeDialog } from "../../shell/dialogs.ts";
import { holdingsOf, loadPortfolio, portfolio } from "../../state/portfolio.ts";
import { asksForSymbol, fieldKinds, generatedSymbol, SEARCHABLE, TYPE_DEFAULTS, TYPE_WORDING } from "./fields.ts";
import { SearchBox, type SearchPick } from "./SearchBox.ts";

function initialValues(holding: HoldingView | null): Values {
  if (!holding) return { asset_type: "cash", native_ccy: "THB", ...TYPE_DEFAULTS.cash };
  const values: Values = { asset_type: holding.asset_type };
  for (const [name, value] of Object.entries(holding)) {
    if (value === null || value === undefined || typeof value === "object") continue;
    values[name] = name === "maturity_date" ? formatDate(String(value)) : String(value);
  }
  return values;
}

const choices = (list: ReadonlyArray<readonly [string, string]>, blank = false): Array<readonly [string, string]> =>
  blank ? [["", "–"], ...list] : [...list];

export function HoldingForm({ holding }: { holding: HoldingView | null }) {
  const creating = holding === null;
  const form = useForm(initialValues(holding));
  const type = form.values.asset_type ?? "cash";
  const wording = TYPE_WORDING[type] ?? TYPE_WORDING.thai_bond!;
  const kinds = fieldKinds(type, creating);
  const submit = useSubmit(form, () => Object.keys(kinds));

  const changeType = (next: string) => {
    // A default the page filled in goes with the old type; what the user typed stays.
    const values: Values = { asset_type: next, native_ccy: TYPE_WORDING[next]?.currency ?? "THB" };
    for (const [name, value] of Object.entries(TYPE_DEFAULTS[type] ?? {})) if (form.values[name] === value) values[name] = "";
    for (const [name, value] of Object.entries(TYPE_DEFAULTS[next] ?? {})) if (!(form.values[name] ?? "")) values[name] = value;
    form.setMany(values);
    form.setErrors({});
  };

  const pick = (picked: SearchPick) => {
    if (picked.kind === "fund") {
      const fund = picked.fund;
      const code = fund.fund_class_name || fund.proj_abbr_name || fund.proj_id;
      form.setMany({
        proj_id: fund.proj_id,
        fund_class_name: code,
        symbol: code,
        display_name: form.values.display_name || fund.proj_name_th || fund.proj_name_en || code,
      });
    } else {
      form.setMany({ symbol: picked.ticker.symbol, display_name: form.values.display_name || picked.ticker.name || picked.ticker.symbol });
    }
  };

  const save = () => {
    const { body, errors } = collect(form.values, kinds, { clearEmpty: !creating });
    if (!(form.values.display_name ?? "").trim()) errors.display_name = "จำเป็นต้องกรอก";
    if (creating && asksForSymbol(type) && !(form.values.symbol ?? "").trim()) errors.symbol = "จำเป็นต้องกรอก";
    if (type === "mutual_fund" && creating && !(form.values.proj_id ?? "").trim()) errors.proj_id = "เลือกกองทุนจากการค้นหา หรือกรอกรหัสกองทุน";
    return submit.run(errors, async () => {
      if (creating) {
        body.asset_type = type;
        const symbol = generatedSymbol(type, holdingsOf(portfolio.get()));
        if (symbol) body.symbol = symbol;
        const created = await endpoints.createHolding(body);
        toast(`เพิ่ม ${created.display_name} แล้ว`);
      } else {
        const before = collect(initialValues(holding), kinds, { clearEmpty: true }).body;
        const changes = changedFields(before, body);
        if (Object.keys(changes).length) {
          await endpoints.updateHolding(holding.id, changes);
          toast("บันทึกการแก้ไขแล้ว");
        }
      }
      closeDialog();
      await loadPortfolio();
    });
  };

  const has = (name: string) => name in kinds;
  return html`<${Dialog} title=${creating ? "เพิ่มสินทรัพย์" : `แก้ไข ${holding.display_name}`} subtitle=${creating ? undefined : holding.symbol} onClose=${closeDialog}>
    <form novalidate data-testid="holding-form" onSubmit=${(event: Event) => { event.preventDefault(); void save(); }}>
      <div class="form-grid">
        <div class="field" data-field="asset_type">
          <label for="field-asset_type">ประเภทสินทรัพย์</label>
          <select id="field-asset_type" name="asset_type" disabled=${!creating} value=${type}
            onChange=${(event: Event) => changeType((event.target as HTMLSelectElement).value)}>
            ${ASSET_TYPES.map(([value, label]) => html`<option key=${value} value=${value}>${label}</option>`)}
          </select>
        </div>
        ${creating && SEARCHABLE.has(type) ? html`<${SearchBox} key=${type} type=${type} label=${wording.search ?? "ค้นหา"} onPick=${pick} />` : null}
        ${has("symbol") ? html`<${InputField} form=${form} name="symbol" label="สัญลักษณ์" maxLength=${60}
          hint=${type === "mutual_fund" ? "ชนิดหน่วยลงทุน เช่น K-INDIA-A(A)" : "เช่น PTT.BK, AAPL, D05.SI, BTC-USD"} />` : null}
        <${InputField} form=${form} name="display_name" label="ชื่อที่แสดง" maxLength=${120} />
        ${has("proj_id") ? html`<${InputField} form=${form} name="proj_id" label="รหัสกองทุน (proj_id)" hint="ได้จากการค้นหา หรือกรอกเองเมื่อออฟไลน์" />` : null}
        ${has("fund_class_name") ? html`<${InputField} form=${form} name="fund_class_name" label="ชนิดหน่วยลงทุน" />` : null}
        <${InputField} form=${form} name="quantity" label=${wording.quantity} kind="number" />
        <${InputField} form=${form} name="avg_cost_native" label=${wording.cost} kind="number" />
        <${SelectField} form=${form} name="native_ccy" label="สกุลเงิน" options=${CURRENCIES.map((code) => [code, code] as const)} />
        ${has("interest_rate_pct") ? html`<${InputField} form=${form} name="interest_rate_pct" label="อัตราดอกเบี้ยต่อปี (%)" kind="number" />` : null}
        ${has("gold_kind") ? html`<${SelectField} form=${form} name="gold_kind" label="ชนิดทอง" options=${choices(GOLD_KINDS, true)} />` : null}
        ${has("bond_type") ? html`<${SelectField} form=${form} name="bond_type" label="ชนิดตราสาร" options=${choices(BOND_TYPES, true)} />` : null}
        ${has("issuer") ? html`<${InputField} form=${form} name="issuer" label="ผู้ออก" />` : null}
        ${has("face_value") ? html`<${InputField} form=${form} name="face_value" label="มูลค่าที่ตราไว้ต่อหน่วย" kind="number" />` : null}
        ${has("coupon_rate") ? html`<${InputField} form=${form} name="coupon_rate" label="อัตราดอกเบี้ยหน้าตั๋ว (%)" kind="number" />` : null}
        ${has("coupon_frequency") ? html`<${InputField} form=${form} name="coupon_frequency" label="จ่ายดอกเบี้ยปีละ (งวด)" kind="number" hint="1–12" />` : null}
        ${has("maturity_date") ? html`<${InputField} form=${form} name="maturity_date" label="วันครบกำหนด" kind="date" />` : null}
        ${has("occupancy_status") ? html`<${SelectField} form=${form} name="occupancy_status" label="การใช้ประโยชน์" options=${choices(OCCUPANCY_STATUSES, true)} />` : null}
        ${has("rent_monthly_gross") ? html`<${InputField} form=${form} name="rent_monthly_gross" label="ค่าเช่าต่อเดือน (บาท)" kind="number" />` : null}
        ${has("rent_monthly_net") ? html`<${InputField} form=${form} name="rent_monthly_net" label="ค่าเช่าสุทธิต่อเดือน (บาท)" kind="number" hint="หลังหักค่าส่วนกลางและภาษี" />` : null}
        ${has("current_price_native_override") ? html`<${InputField} form=${form} name="current_price_native_override" label="ราคาประเมินปัจจุบันต่อหน่วย" kind="number" hint="เว้นว่างเพื่อใช้ราคาทุน" />` : null}
        ${!asksForSymbol(type) && creating ? html`<p class="hint wide">${type === "real_estate" ? "รหัสอ้างอิงสร้างให้อัตโนมัติ" : "ไม่ต้องกรอกสัญลักษณ์ โปรแกรมตั้งให้อัตโนมัติ"}</p>` : null}
        <${TextAreaField} form=${form} name="notes" label="บันทึก" />
      </div>
      <${FailureNotice} failure=${submit.failure} />
      <div class="dialog-actions">
        <button type="button" class="secondary" onClick=${closeDialog}>ยกเลิก</button>
        <button type="submit" disabled=${submit.busy}>${submit.busy ? "กำลังบันทึก…" : "บันทึก"}</button>
      </div>
    </form>
  <//>`;
}
