// Foreign income: net capital still abroad with the baht sent to and brought back from each
// currency, the declared-income figures of one tax year, and the transfer ledger with its
// year filter, the forms that record money out and back, and edit, void and delete.
import { useState } from "preact/hooks";
import { failureOf } from "../../api/client.ts";
import { endpoints } from "../../api/endpoints.ts";
import type { FxTransfer } from "../../api/types.ts";
import { Amount } from "../../components/Amount.ts";
import { confirmAction } from "../../components/ConfirmDialog.ts";
import { DataTable, type Column } from "../../components/DataTable.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { SelectField, useForm } from "../../components/Fields.ts";
import { html } from "../../components/html.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { toast } from "../../components/Toasts.ts";
import { useLoad } from "../../components/useLoad.ts";
import { formatDate } from "../../format/dates.ts";
import { baht, decimal } from "../../format/numbers.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { ledgerMessage } from "./split.ts";
import { InboundForm, OutboundForm, PatchForm } from "./TransferForms.ts";

type Open = { kind: "outbound" } | { kind: "inbound" } | { kind: "patch"; row: FxTransfer } | null;

function CostRecoveryPanel({ version }: { version: number }) {
  const loaded = useLoad(() => endpoints.costRecovery(), [version]);
  const data = loaded.data;
  return html`<section class="panel" data-testid="cost-recovery">
    <div class="panel-head"><h2>ต้นทุนที่ยังอยู่ต่างประเทศ</h2></div>
    <${FailureNotice} failure=${loaded.failure} prefix="โหลดไม่ได้: " />
    ${data ? html`
      <div class="cards">
        <div class="card"><div class="card-title">เงินบาทที่โอนออก</div><div class="card-value"><${Amount} text=${baht(data.aggregate.total_outbound_thb)} /></div></div>
        <div class="card"><div class="card-title">เงินต้นที่นำกลับ</div><div class="card-value"><${Amount} text=${baht(data.aggregate.principal_returned_thb)} /></div></div>
        <div class="card" data-testid="card-net-abroad"><div class="card-title">ต้นทุนสุทธิที่ยังอยู่ต่างประเทศ</div><div class="card-value"><${Amount} text=${baht(data.aggregate.net_capital_abroad_thb)} /></div></div>
        <div class="card"><div class="card-title">เงินได้ที่ต้องเสียภาษีที่นำกลับ (ทุกปี)</div><div class="card-value"><${Amount} text=${baht(data.aggregate.taxable_brought_in_thb)} /></div></div>
      </div>
      <${DataTable} label="ยอดตามสกุลเงิน" testId="by-currency" rows=${data.by_currency} rowKey=${(row: { currency: string }) => row.currency}
        rowName=${(row: { currency: string }) => row.currency} empty="ยังไม่มีรายการ"
        columns=${[
          { key: "currency", label: "สกุลเงิน", render: (row: { currency: string }) => row.currency },
          { key: "out", label: "โอนออก (บาท)", numeric: true, render: (row: { total_outbound_thb: number }) => html`<${Amount} text=${baht(row.total_outbound_thb)} />` },
          { key: "in", label: "นำกลับ (บาท)", numeric: true, render: (row: { total_inbound_thb: number }) => html`<${Amount} text=${baht(row.total_inbound_thb)} />` },
        ]} />` : loaded.loading ? html`<${SkeletonLines} lines=${3} />` : null}
  </section>`;
}

function DeclaredPanel({ version, years }: { version: number; years: number[] }) {
  const current = new Date().getFullYear();
  const choices = [...new Set([current, ...years])].sort((a, b) => b - a);
  const form = useForm({ tax_year: String(current) });
  const year = Number(form.values.tax_year);
  const loaded = useLoad(() => endpoints.declaredSummary(year), [version, year]);
  const data = loaded.data;
  return html`<section class="panel" data-testid="declared-summary">
    <div class="panel-head"><h2>เงินได้จากต่างประเทศที่นำเข้าไทย (ยื่นภาษี)</h2>
      <${SelectField} form=${form} name="tax_year" label="ปีภาษี" options=${choices.map((value) => [String(value), String(value)] as const)} /></div>
    <${FailureNotice} failure=${loaded.failure} prefix="โหลดไม่ได้: " />
    ${data ? html`
      ${data.ltr_exempt ? html`<p class="notice">ได้รับยกเว้นตามสิทธิผู้พำนักระยะยาว (LTR): ยอดที่ต้องยื่นเป็น 0</p>` : null}
      <dl class="money-figures">
        <dt>${data.section_40_4_cha.label} (${data.section_40_4_cha.inbound_count} รายการ)</dt>
        <dd data-testid="declared-cha"><${Amount} text=${baht(data.section_40_4_cha.total_thb)} /></dd>
        <dt>${data.section_40_4_kor.label} (${data.section_40_4_kor.dividend_count} รายการ)</dt>
        <dd data-testid="declared-kor"><${Amount} text=${baht(data.section_40_4_kor.gross_thb)} /></dd>
        <dt>รวมเงินได้ที่ต้องยื่น</dt><dd data-testid="declared-total"><${Amount} text=${baht(data.taxable_brought_in_thb)} /></dd>
        <dt>เงินต้นที่นำกลับ</dt><dd><${Amount} text=${baht(data.principal_brought_in_thb)} /></dd>
        <dt>เงินได้ก่อนปี 2567 (แยกไว้ตรวจเอง, ${data.pre_2024_excluded_count} รายการ)</dt><dd><${Amount} text=${baht(data.pre_2024_excluded_thb)} /></dd>
      </dl>` : loaded.loading ? html`<${SkeletonLines} lines=${4} />` : null}
  </section>`;
}

const KIND_LABELS: Record<string, string> = { outbound: "โอนออก", inbound: "นำกลับ", fx_swap: "แลกสกุล" };

function columns(era: "ce" | "be"): Column<FxTransfer>[] {
  const foreign = (row: FxTransfer) => (row.event_type === "outbound" ? [row.to_amount, row.to_currency] : [row.from_amount, row.from_currency]) as [number, string];
  const thb = (row: FxTransfer) => (row.event_type === "outbound" ? row.from_amount : row.to_amount);
  return [
    { key: "date", label: "วันที่", value: (row) => row.event_date, render: (row) => formatDate(row.event_date, era) },
    { key: "kind", label: "ประเภท", render: (row) => KIND_LABELS[row.event_type] ?? row.event_type },
    { key: "platform", label: "โบรกเกอร์", value: (row) => row.platform, render: (row) => row.platform },
    { key: "foreign", label: "ยอดต่างประเทศ", numeric: true, render: (row) => `${decimal(foreign(row)[0])} ${foreign(row)[1]}` },
    { key: "thb", label: "ยอดเงินบาท", numeric: true, value: thb, render: (row) => html`<${Amount} text=${baht(thb(row))} />` },
    { key: "rate", label: "อัตรา ธปท.", numeric: true, render: (row) => (row.bot_rate === null ? "ไม่พบ" : decimal(row.bot_rate, 4)) },
    { key: "split", label: "เงินต้น / กำไร / ปันผล", numeric: true, render: (row) => row.event_type === "inbound"
      ? `${decimal(row.principal_thb)} / ${decimal(row.capital_gain_thb)} / ${decimal(row.dividend_thb)}` : "—" },
    { key: "status", label: "สถานะ", render: (row) => (row.status === "voided" ? "ยกเลิกแล้ว" : "ใช้งาน") },
  ];
}

export function ForeignScreen() {
  const { era } = useStore(preferences);
  const [version, setVersion] = useState(0);
  const [open, setOpen] = useState<Open>(null);
  const filter = useForm({ year: "" });
  const year = filter.values.year ? Number(filter.values.year) : undefined;
  const list = useLoad(() => endpoints.transfers(year), [version, year]);
  const years = list.data?.years_available ?? [];
  const refresh = () => setVersion((value) => value + 1);
  const saved = () => {
    setOpen(null);
    refresh();
  };

  const voidRow = async (row: FxTransfer) => {
    if (!(await confirmAction("ยกเลิกรายการ", "รายการจะยังแสดงแบบขีดฆ่าไว้ แต่ไม่นับในยอดใด ๆ อีก", { confirmLabel: "ยกเลิกรายการ" }))) return;
    await act(() => endpoints.voidTransfer(row.id, null), "ยกเลิกรายการแล้ว");
  };
  const deleteRow = async (row: FxTransfer) => {
    if (!(await confirmAction("ลบรายการถาวร", "ลบแล้วกู้คืนไม่ได้", { confirmLabel: "ลบถาวร" }))) return;
    await act(() => endpoints.deleteTransfer(row.id), "ลบรายการแล้ว");
  };
  const act = async (work: () => Promise<unknown>, done: string) => {
    try {
      await work();
      toast(done);
      refresh();
    } catch (error) {
      const failure = failureOf(error);
      toast(ledgerMessage(failure), "error", failure.detail);
    }
  };

  return html`<div class="screen" data-screen="foreign">
    <div class="toolbar">
      <button type="button" data-testid="add-outbound" onClick=${() => setOpen({ kind: "outbound" })}>บันทึกเงินโอนออก</button>
      <button type="button" data-testid="add-inbound" onClick=${() => setOpen({ kind: "inbound" })}>บันทึกเงินนำกลับ</button>
    </div>
    <${CostRecoveryPanel} version=${version} />
    <${DeclaredPanel} version=${version} years=${years} />
    <section class="panel">
      <div class="panel-head"><h2>รายการเงินโอน (${list.data?.total_count ?? 0})</h2>
        <${SelectField} form=${filter} name="year" label="ปี" options=${[["", "ทุกปี"], ...years.map((value) => [String(value), String(value)] as const)]} />
      </div>
      <${FailureNotice} failure=${list.failure} prefix="โหลดรายการไม่ได้: " />
      ${list.data ? html`<${DataTable} label="รายการเงินโอน" testId="transfers-table" rows=${list.data.items} columns=${columns(era)}
          rowKey=${(row: FxTransfer) => row.id}
          rowName=${(row: FxTransfer) => `${KIND_LABELS[row.event_type] ?? ""} ${formatDate(row.event_date, era)} ${row.platform}`}
          rowClass=${(row: FxTransfer) => (row.status === "voided" ? "voided" : "")}
          empty="ยังไม่มีรายการ เริ่มจากบันทึกเงินโอนออก"
          actions=${(row: FxTransfer) => [
            ...(row.status === "active" ? [{ label: "แก้ไข", run: () => setOpen({ kind: "patch", row }) },
                                          { label: "ยกเลิกรายการ", run: () => void voidRow(row) }] : []),
            { label: "ลบถาวร", danger: true, run: () => void deleteRow(row) },
          ]} />` : list.loading ? html`<${SkeletonLines} lines=${4} />` : null}
    </section>
    ${open?.kind === "outbound" ? html`<${OutboundForm} onClose=${() => setOpen(null)} onSaved=${saved} />` : null}
    ${open?.kind === "inbound" ? html`<${InboundForm} onClose=${() => setOpen(null)} onSaved=${saved} />` : null}
    ${open?.kind === "patch" ? html`<${PatchForm} row=${open.row} onClose=${() => setOpen(null)} onSaved=${saved} />` : null}
  </div>`;
}
