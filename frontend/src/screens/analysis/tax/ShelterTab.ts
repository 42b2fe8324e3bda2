// Tax shelters: each holding's scheme with its lock-up countdown (locked first, nearest
// unlock first, as the server sorts them), a form to set a holding's scheme and lock date,
// and the US shares whose dividends are withheld.
import { taxAlerts, type ShelterCode, type ShelterRow } from "../../../api/taxAlerts.ts";
import { DataTable, type Column } from "../../../components/DataTable.ts";
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { html } from "../../../components/html.ts";
import { QuickForm, type QuickField } from "../../../components/QuickForm.ts";
import { toast } from "../../../components/Toasts.ts";
import { useLoad } from "../../../components/useLoad.ts";
import { formatDate, type Era } from "../../../format/dates.ts";
import { DASH, quantity } from "../../../format/numbers.ts";
import { lockCountdown } from "./countdown.ts";

const CODES: ShelterCode[] = ["LTF", "RMF", "SSF", "TESG", "PVD", "none"];

function columns(era: Era): Column<ShelterRow>[] {
  return [
    { key: "symbol", label: "สินทรัพย์", render: (row) => (row.name && row.name !== row.symbol ? `${row.symbol} · ${row.name}` : row.symbol), value: (row) => row.symbol },
    { key: "shelter", label: "สิทธิประโยชน์", render: (row) => html`<span title=${row.shelter_label}>${row.shelter === "none" ? DASH : row.shelter}</span>`, value: (row) => row.shelter },
    { key: "lock_until", label: "ล็อกถึง", render: (row) => formatDate(row.lock_until, era), value: (row) => row.lock_until ?? "" },
    {
      key: "countdown", label: "สถานะ", value: (row) => row.days_until_unlock ?? Number.MAX_SAFE_INTEGER,
      render: (row) => {
        const countdown = lockCountdown(row);
        return html`<span class=${`tag tone-${countdown.tone}`} data-testid=${`countdown-${row.holding_id}`}>${countdown.label}</span>`;
      },
    },
  ];
}

export function ShelterTab({ era }: { era: Era }) {
  const status = useLoad(() => taxAlerts.shelterStatus());
  const withholding = useLoad(() => taxAlerts.withholding());
  const rows = status.data?.holdings ?? [];
  const labels = status.data?.shelters;
  const fields: QuickField[] = [
    { name: "holding_id", label: "สินทรัพย์", kind: "choice", required: true, options: rows.map((row) => [String(row.holding_id), row.name || row.symbol] as const) },
    { name: "shelter", label: "สิทธิประโยชน์ทางภาษี", kind: "choice", required: true,
      options: CODES.map((code) => [code, labels ? `${code === "none" ? "ไม่มี" : code} · ${labels[code].label}` : code] as const) },
    { name: "lock_until", label: "ล็อกถึงวันที่", kind: "date", hint: "เว้นว่างได้ถ้ายังไม่ทราบ" },
  ];
  const save = async (body: Record<string, unknown>) => {
    await taxAlerts.putShelter(Number(body.holding_id), { shelter: body.shelter as ShelterCode, lock_until: (body.lock_until as string | undefined) ?? null });
    toast("บันทึกสิทธิประโยชน์ทางภาษีแล้ว");
    status.reload();
  };
  return html`<section class="panel" aria-labelledby="shelters-title" data-testid="shelters-panel">
      <div class="panel-head"><h2 id="shelters-title">กองทุนลดหย่อนภาษีและระยะล็อก</h2>
        ${rows.length ? html`<${QuickForm} testId="shelter-form" opener="ตั้งค่าสิทธิภาษี" fields=${fields} submitLabel="บันทึก"
          initial=${{ shelter: "RMF" }} onSend=${save} />` : null}</div>
      <${FailureNotice} failure=${status.failure} prefix="โหลดรายการไม่ได้: " />
      ${status.data ? html`<${DataTable} label="สิทธิประโยชน์ทางภาษี" testId="shelters-table" columns=${columns(era)} rows=${rows}
        rowKey=${(row: ShelterRow) => row.holding_id} rowName=${(row: ShelterRow) => row.symbol} empty="ยังไม่มีสินทรัพย์" />` : null}
    </section>
    <section class="panel" aria-labelledby="withholding-title" data-testid="withholding-panel">
      <div class="panel-head"><h2 id="withholding-title">หุ้นสหรัฐฯ ที่ถูกหักภาษีเงินปันผล</h2></div>
      <${FailureNotice} failure=${withholding.failure} prefix="โหลดรายการไม่ได้: " />
      ${withholding.data ? (withholding.data.count
        ? html`<ul class="plain-list">${withholding.data.us_holdings.map((item) => html`<li key=${item.symbol}>
            <strong>${item.symbol}</strong> · ${quantity(item.qty)} หุ้น · หัก ${Math.round(item.withholding_rate * 100)}%
            <div class="muted small">ยื่นแบบ W-8BEN กับโบรกเกอร์เพื่อลดอัตราจาก 30% เหลือ 15%</div></li>`)}</ul>`
        : html`<div class="empty">ไม่มีหุ้นสหรัฐฯ</div>`) : null}
    </section>`;
}
