// The side ledgers: receivables with their paid position, reminders, side-business income
// by month and liabilities. Each change reloads its list and the portfolio (the summary's
// net worth and cash flow count these ledgers).
import { endpoints } from "../../api/endpoints.ts";
import type { BusinessStream, Liability, Receivable, Reminder } from "../../api/types.ts";
import { Amount } from "../../components/Amount.ts";
import { confirmAction } from "../../components/ConfirmDialog.ts";
import { DataTable, type Column } from "../../components/DataTable.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { QuickForm, type QuickField } from "../../components/QuickForm.ts";
import { toast } from "../../components/Toasts.ts";
import { useLoad, type Loaded } from "../../components/useLoad.ts";
import { formatDate, isoDate, type Era } from "../../format/dates.ts";
import { baht } from "../../format/numbers.ts";
import { loadPortfolio } from "../../state/portfolio.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { receivableStatus } from "./status.ts";

const LIABILITY_KINDS = [
  ["mortgage", "สินเชื่อบ้าน"],
  ["car_loan", "สินเชื่อรถ"],
  ["credit", "บัตรเครดิต"],
  ["personal", "สินเชื่อส่วนบุคคล"],
  ["other", "อื่น ๆ"],
] as const;

function Ledger<T>({ title, id, loaded, children, table }: {
  title: string; id: string; loaded: Loaded<{ items: T[] }>; children: unknown; table: (rows: T[]) => unknown;
}) {
  return html`<section class="panel" aria-labelledby=${`${id}-title`} data-testid=${`${id}-panel`}>
    <div class="panel-head"><h2 id=${`${id}-title`}>${title}</h2></div>
    <${FailureNotice} failure=${loaded.failure} prefix="โหลดรายการไม่ได้: " />
    ${loaded.data ? table(loaded.data.items) : null}
    ${children}
  </section>`;
}

async function changed(list: Loaded<unknown>, message: string): Promise<void> {
  toast(message);
  list.reload();
  await loadPortfolio();
}

async function confirmDelete(name: string, remove: () => Promise<unknown>, list: Loaded<unknown>): Promise<void> {
  if (!(await confirmAction("ลบรายการ", `ลบ “${name}”`, { confirmLabel: "ลบ" }))) return;
  await remove();
  await changed(list, "ลบแล้ว");
}

function receivableColumns(era: Era): Column<Receivable>[] {
  return [
    { key: "name", label: "รายการ", render: (row) => (row.source ? `${row.name} · ${row.source}` : row.name), value: (row) => row.name },
    { key: "amount", label: "ต่องวด", numeric: true, render: (row) => html`<${Amount} text=${baht(row.amount)} />`, value: (row) => row.amount },
    { key: "period", label: "งวดปัจจุบัน", render: (row) => formatDate(row.state.current_period_start, era) },
    { key: "status", label: "สถานะ", render: (row) => html`<span class=${`tag tone-${receivableStatus(row).tone}`}>${receivableStatus(row).label}</span>` },
  ];
}

function Receivables({ era }: { era: Era }) {
  const list = useLoad(() => endpoints.receivables());
  const fields: QuickField[] = [
    { name: "name", label: "รายการ", kind: "text", required: true },
    { name: "source", label: "ผู้จ่าย", kind: "text" },
    { name: "amount", label: "จำนวนต่องวด (บาท)", kind: "number" },
    { name: "anchor_day", label: "วันที่เริ่มงวดของเดือน", kind: "integer", required: true },
  ];
  return html`<${Ledger} title="รายรับประจำ (ลูกหนี้)" id="receivables" loaded=${list}
    table=${(rows: Receivable[]) => html`<${DataTable} label="รายรับประจำ" testId="receivables-table" columns=${receivableColumns(era)} rows=${rows}
      rowKey=${(row: Receivable) => row.id} rowName=${(row: Receivable) => row.name} empty="ยังไม่มีรายรับประจำ"
      actions=${(row: Receivable) => [
        { label: "บันทึกรับเงินวันนี้", run: () => void endpoints.updateReceivable(row.id, { payment_date: isoDate(new Date()) }).then(() => changed(list, "บันทึกรับเงินแล้ว")) },
        { label: "ลบ", danger: true, run: () => void confirmDelete(row.name, () => endpoints.deleteReceivable(row.id), list) },
      ]} />`}>
    <${QuickForm} testId="receivable-form" opener="+ เพิ่มรายรับประจำ" fields=${fields} submitLabel="เพิ่มรายรับประจำ"
      onSend=${async (body: Record<string, unknown>) => { await endpoints.createReceivable(body); await changed(list, "เพิ่มรายรับประจำแล้ว"); }} />
  <//>`;
}

function Reminders({ era }: { era: Era }) {
  const list = useLoad(() => endpoints.reminders());
  const fields: QuickField[] = [
    { name: "title", label: "เรื่อง", kind: "text", required: true },
    { name: "next_reminder_date", label: "วันที่เตือน", kind: "date", required: true },
    { name: "repeat_interval_days", label: "เตือนซ้ำทุก (วัน)", kind: "integer", hint: "เว้นว่างถ้าเตือนครั้งเดียว" },
  ];
  const columns: Column<Reminder>[] = [
    { key: "title", label: "เรื่อง", render: (row) => row.title, value: (row) => row.title },
    { key: "date", label: "วันที่", render: (row) => formatDate(row.next_reminder_date, era), value: (row) => row.next_reminder_date },
    { key: "repeat", label: "ซ้ำ", render: (row) => (row.repeat_interval_days ? `ทุก ${row.repeat_interval_days} วัน` : "ครั้งเดียว") },
    { key: "state", label: "สถานะ", render: (row) => (!row.is_active ? "เสร็จแล้ว" : row.is_due ? html`<span class="tag tone-due">ถึงกำหนด</span>` : `อีก ${row.days_until_due} วัน`) },
  ];
  return html`<${Ledger} title="การแจ้งเตือน" id="reminders" loaded=${list}
    table=${(rows: Reminder[]) => html`<${DataTable} label="การแจ้งเตือน" testId="reminders-table" columns=${columns} rows=${rows}
      rowKey=${(row: Reminder) => row.id} rowName=${(row: Reminder) => row.title} empty="ยังไม่มีการแจ้งเตือน"
      actions=${(row: Reminder) => [
        { label: "ทำแล้ว", run: () => void endpoints.reminderDone(row.id).then(() => changed(list, "บันทึกว่าทำแล้ว")) },
        { label: "ลบ", danger: true, run: () => void confirmDelete(row.title, () => endpoints.deleteReminder(row.id), list) },
      ]} />`}>
    <${QuickForm} testId="reminder-form" opener="+ เพิ่มการแจ้งเตือน" fields=${fields} submitLabel="เพิ่มการแจ้งเตือน"
      onSend=${async (body: Record<string, unknown>) => { await endpoints.createReminder(body); await changed(list, "เพิ่มการแจ้งเตือนแล้ว"); }} />
  <//>`;
}

function Business({ era }: { era: Era }) {
  const list = useLoad(() => endpoints.businesses());
  const streams = list.data?.items ?? [];
  const columns: Column<BusinessStream>[] = [
    { key: "name", label: "ธุรกิจ", render: (row) => (row.category ? `${row.name} · ${row.category}` : row.name), value: (row) => row.name },
    { key: "rate", label: "เฉลี่ยต่อเดือน", numeric: true, render: (row) => html`<${Amount} text=${baht(row.run_rate_monthly)} />`, value: (row) => row.run_rate_monthly },
    { key: "months", label: "รายเดือน (ล่าสุดก่อน)", render: (row) => row.entries.length
        ? html`<ul class="month-list">${row.entries.slice(0, 6).map((entry) => html`<li key=${entry.id}>${formatDate(entry.period, era).slice(3)}: <${Amount} text=${baht(entry.amount)} /></li>`)}</ul>`
        : "–" },
  ];
  return html`<${Ledger} title="รายได้ธุรกิจเสริม" id="business" loaded=${list}
    table=${(rows: BusinessStream[]) => html`<${DataTable} label="รายได้ธุรกิจเสริม" testId="business-table" columns=${columns} rows=${rows}
      rowKey=${(row: BusinessStream) => row.id} rowName=${(row: BusinessStream) => row.name} empty="ยังไม่มีธุรกิจเสริม"
      actions=${(row: BusinessStream) => [{ label: "ลบ", danger: true, run: () => void confirmDelete(row.name, () => endpoints.deleteBusiness(row.id), list) }]} />`}>
    <${QuickForm} testId="business-form" opener="+ เพิ่มธุรกิจ" fields=${[
        { name: "name", label: "ชื่อธุรกิจ", kind: "text", required: true },
        { name: "category", label: "หมวด", kind: "text" },
      ]} submitLabel="เพิ่มธุรกิจ"
      onSend=${async (body: Record<string, unknown>) => { await endpoints.createBusiness(body); await changed(list, "เพิ่มธุรกิจแล้ว"); }} />
    ${streams.length
      ? html`<${QuickForm} key=${streams.map((stream) => stream.id).join(",")} testId="business-entry-form" opener="+ บันทึกรายได้ของเดือน" initial=${{ business_id: String(streams[0]!.id) }}
          fields=${[
            { name: "business_id", label: "ธุรกิจ", kind: "choice", options: streams.map((stream) => [String(stream.id), stream.name] as const) },
            { name: "period", label: "เดือน (วันใดก็ได้ในเดือน)", kind: "date", required: true },
            { name: "amount", label: "รายได้ (บาท)", kind: "number", required: true },
          ]} submitLabel="บันทึกรายได้"
          onSend=${async (body: Record<string, unknown>) => {
            const { business_id: id, ...entry } = body;
            await endpoints.addBusinessEntry(Number(id), entry);
            await changed(list, "บันทึกรายได้แล้ว");
          }} />`
      : null}
  <//>`;
}

function Liabilities() {
  const list = useLoad(() => endpoints.liabilities());
  const columns: Column<Liability>[] = [
    { key: "name", label: "หนี้สิน", render: (row) => row.name, value: (row) => row.name },
    { key: "kind", label: "ประเภท", render: (row) => LIABILITY_KINDS.find(([kind]) => kind === row.kind)?.[1] ?? row.kind },
    { key: "outstanding", label: "ยอดคงค้าง", numeric: true, render: (row) => html`<${Amount} text=${baht(row.outstanding_thb)} />`, value: (row) => row.outstanding_thb },
    { key: "monthly", label: "ผ่อนต่อเดือน", numeric: true, render: (row) => html`<${Amount} text=${baht(row.monthly_payment)} />`, value: (row) => row.monthly_payment },
  ];
  return html`<${Ledger} title="หนี้สิน" id="liabilities" loaded=${list}
    table=${(rows: Liability[]) => html`<${DataTable} label="หนี้สิน" testId="liabilities-table" columns=${columns} rows=${rows}
      rowKey=${(row: Liability) => row.id} rowName=${(row: Liability) => row.name} empty="ยังไม่มีหนี้สิน"
      actions=${(row: Liability) => [{ label: "ลบ", danger: true, run: () => void confirmDelete(row.name, () => endpoints.deleteLiability(row.id), list) }]} />`}>
    <${QuickForm} testId="liability-form" opener="+ เพิ่มหนี้สิน" initial=${{ kind: "other" }} fields=${[
        { name: "name", label: "ชื่อหนี้สิน", kind: "text", required: true },
        { name: "kind", label: "ประเภท", kind: "choice", options: LIABILITY_KINDS },
        { name: "outstanding_thb", label: "ยอดคงค้าง (บาท)", kind: "number" },
        { name: "monthly_payment", label: "ผ่อนต่อเดือน (บาท)", kind: "number" },
      ]} submitLabel="เพิ่มหนี้สิน"
      onSend=${async (body: Record<string, unknown>) => { await endpoints.createLiability(body); await changed(list, "เพิ่มหนี้สินแล้ว"); }} />
  <//>`;
}

export function LedgersScreen() {
  const { era } = useStore(preferences);
  return html`<div class="screen" data-screen="ledgers">
    <div class="columns">
      <div><${Receivables} era=${era} /><${Business} era=${era} /></div>
      <div><${Liabilities} /><${Reminders} era=${era} /></div>
    </div>
  </div>`;
}
