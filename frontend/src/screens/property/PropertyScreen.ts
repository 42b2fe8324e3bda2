// One rented property: its rent position with pay (naming the period it records), undo and
// end early; its lease contracts; its linked costs and net rent.
import { endpoints } from "../../api/endpoints.ts";
import { failureOf } from "../../api/client.ts";
import type { Failure } from "../../api/errors.ts";
import type { Expense, HoldingView, LeaseContract } from "../../api/types.ts";
import { confirmAction } from "../../components/ConfirmDialog.ts";
import { DataTable, type Column } from "../../components/DataTable.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { QuickForm, type QuickField } from "../../components/QuickForm.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { toast } from "../../components/Toasts.ts";
import { useLoad } from "../../components/useLoad.ts";
import { Amount } from "../../components/Amount.ts";
import { formatDate, isoDate, type Era } from "../../format/dates.ts";
import { baht } from "../../format/numbers.ts";
import { navigate, route } from "../../shell/router.ts";
import { holdingsOf, loadPortfolio, portfolio } from "../../state/portfolio.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { useState } from "preact/hooks";
import { payLabel, rentStatus } from "./rent.ts";

const STATUS_LABELS: Record<LeaseContract["status"], string> = { upcoming: "ยังไม่เริ่ม", active: "มีผล", expired: "สิ้นสุดแล้ว" };

export const EXPENSE_KINDS = [
  ["recurring", "รายเดือน"],
  ["annual", "รายปี"],
  ["service", "แพ็กเกจบริการ (รายปี)"],
  ["one_time", "ครั้งเดียว"],
] as const;

const LEASE_FIELDS: QuickField[] = [
  { name: "start_date", label: "วันเริ่มสัญญา", kind: "date", required: true },
  { name: "end_date", label: "วันสิ้นสุด", kind: "date", hint: "เว้นว่างถ้าไม่มีกำหนด" },
  { name: "rent_monthly", label: "ค่าเช่าต่อเดือน (บาท)", kind: "number", required: true },
  { name: "broker_fee", label: "ค่านายหน้า (บาท)", kind: "number" },
  { name: "tenant_note", label: "ผู้เช่า", kind: "text" },
];

const EXPENSE_FIELDS: QuickField[] = [
  { name: "name", label: "ชื่อรายจ่าย", kind: "text", required: true },
  { name: "kind", label: "รอบการจ่าย", kind: "choice", options: EXPENSE_KINDS },
  { name: "amount", label: "จำนวนเงินต่อครั้ง (บาท)", kind: "number", required: true },
  { name: "next_due", label: "จ่ายล่าสุดเมื่อ", kind: "date" },
];

// The contract the server counts as active: the latest start, then the highest id.
export function activeContract(contracts: readonly LeaseContract[]): LeaseContract | null {
  let best: LeaseContract | null = null;
  for (const contract of contracts) {
    if (contract.status !== "active") continue;
    if (!best || contract.start_date > best.start_date || (contract.start_date === best.start_date && contract.id > best.id)) best = contract;
  }
  return best;
}

function RentPanel({ property, active, era, afterChange }: {
  property: HoldingView; active: LeaseContract | null; era: Era; afterChange: () => Promise<void>;
}) {
  const [failure, setFailure] = useState<Failure | null>(null);
  const [busy, setBusy] = useState(false);
  const period = property.rent_period ?? null;
  const status = rentStatus(period);
  const pay = payLabel(period, era);
  const act = async (work: () => Promise<string>) => {
    setFailure(null);
    setBusy(true);
    try {
      toast(await work());
      await afterChange();
    } catch (error) {
      setFailure(failureOf(error));
    } finally {
      setBusy(false);
    }
  };
  return html`<section class="panel" aria-labelledby="rent-title" data-testid="rent-panel">
    <div class="panel-head"><h2 id="rent-title">สถานะค่าเช่า</h2></div>
    <p class=${`rent-status tone-${status.tone}`} data-testid="rent-state">${status.label}</p>
    ${period?.next_to_mark_due_date
      ? html`<p class="muted small">งวดถัดไปเริ่ม ${formatDate(period.next_to_mark_period_start, era)} · ครบกำหนด ${formatDate(period.next_to_mark_due_date, era)}</p>`
      : null}
    ${active
      ? html`<div class="dialog-actions">
          ${pay && period?.next_to_mark_period_start
            ? html`<button type="button" data-testid="pay-period" disabled=${busy}
                onClick=${() => void act(async () => {
                  const result = await endpoints.payPeriod(active.id, { period_start: period.next_to_mark_period_start });
                  return `บันทึกรับค่าเช่างวด ${formatDate(result.payment.period_start, era)} แล้ว`;
                })}>${pay}</button>`
            : null}
          <button type="button" class="secondary" data-testid="undo-payment" disabled=${busy}
            onClick=${() => void act(async () => {
              const result = await endpoints.undoPayment(active.id);
              return `ยกเลิกงวด ${formatDate(result.undone.period_start, era)} แล้ว`;
            })}>ยกเลิกการชำระล่าสุด</button>
          <button type="button" class="secondary danger" data-testid="end-early" disabled=${busy}
            onClick=${() => void (async () => {
              if (!(await confirmAction("ยุติสัญญาก่อนกำหนด", "สัญญาจะสิ้นสุดวันนี้ และค่าเช่าของสัญญานี้จะไม่ถูกนับอีก", { confirmLabel: "ยุติสัญญา" }))) return;
              await act(async () => {
                await endpoints.endLeaseEarly(active.id, { ended_date: isoDate(new Date()) });
                return "ยุติสัญญาแล้ว";
              });
            })()}>ยุติสัญญาก่อนกำหนด</button>
        </div>`
      : null}
    <${FailureNotice} failure=${failure} />
  </section>`;
}

function contractColumns(era: Era): Column<LeaseContract>[] {
  return [
    { key: "start", label: "เริ่ม", render: (row) => formatDate(row.start_date, era), value: (row) => row.start_date },
    { key: "end", label: "สิ้นสุด", render: (row) => (row.ended_early ? `${formatDate(row.ended_date, era)} (ยุติก่อนกำหนด)` : row.end_date ? formatDate(row.end_date, era) : "ไม่มีกำหนด") },
    { key: "rent", label: "ค่าเช่า/เดือน", numeric: true, render: (row) => html`<${Amount} text=${baht(row.rent_monthly)} />`, value: (row) => row.rent_monthly },
    { key: "tenant", label: "ผู้เช่า", render: (row) => row.tenant_note ?? "–" },
    { key: "status", label: "สถานะ", render: (row) => html`<span class=${`tag status-${row.status}`}>${STATUS_LABELS[row.status]}</span>` },
  ];
}

const EXPENSE_COLUMNS: Column<Expense>[] = [
  { key: "name", label: "รายจ่าย", render: (row) => row.name, value: (row) => row.name },
  { key: "kind", label: "รอบ", render: (row) => EXPENSE_KINDS.find(([kind]) => kind === row.kind)?.[1] ?? row.kind },
  { key: "amount", label: "ต่อครั้ง", numeric: true, render: (row) => html`<${Amount} text=${baht(row.amount)} />`, value: (row) => row.amount },
  { key: "monthly", label: "เฉลี่ยต่อเดือน", numeric: true, render: (row) => html`<${Amount} text=${baht(row.monthly_equiv_thb)} />`, value: (row) => row.monthly_equiv_thb },
];

function PropertyDetail({ property, era }: { property: HoldingView; era: Era }) {
  const contracts = useLoad(() => endpoints.leases(property.id), [property.id]);
  const expenses = useLoad(() => endpoints.linkedExpenses(property.id), [property.id]);
  const active = activeContract(contracts.data?.items ?? []);
  const afterChange = async () => {
    contracts.reload();
    expenses.reload();
    await loadPortfolio();
  };
  const removeContract = async (row: LeaseContract) => {
    if (!(await confirmAction("ลบสัญญา", `ลบสัญญาที่เริ่ม ${formatDate(row.start_date, era)} พร้อมประวัติการชำระทั้งหมด`, { confirmLabel: "ลบ" }))) return;
    await endpoints.deleteLease(row.id);
    toast("ลบสัญญาแล้ว");
    await afterChange();
  };
  return html`<div class="columns">
    <div>
      <${RentPanel} property=${property} active=${active} era=${era} afterChange=${afterChange} />
      <section class="panel" aria-labelledby="contracts-title">
        <div class="panel-head"><h2 id="contracts-title">สัญญาเช่า</h2></div>
        <${FailureNotice} failure=${contracts.failure} prefix="โหลดสัญญาไม่ได้: " />
        ${contracts.data
          ? html`<${DataTable} label="สัญญาเช่า" testId="contracts-table" columns=${contractColumns(era)} rows=${contracts.data.items}
              rowKey=${(row: LeaseContract) => row.id} rowName=${(row: LeaseContract) => `สัญญาเริ่ม ${formatDate(row.start_date, era)}`}
              actions=${(row: LeaseContract) => [{ label: "ลบสัญญา", danger: true, run: () => void removeContract(row) }]}
              empty="ยังไม่มีสัญญาเช่า" />`
          : html`<${SkeletonLines} lines=${2} />`}
        <${QuickForm} testId="lease-form" opener="+ เพิ่มสัญญาเช่า" fields=${LEASE_FIELDS} submitLabel="บันทึกสัญญา"
          onSend=${async (body: Record<string, unknown>) => {
            await endpoints.createLease({ ...body, holding_id: property.id });
            toast("บันทึกสัญญาแล้ว");
            await afterChange();
          }} />
      </section>
    </div>
    <section class="panel" aria-labelledby="costs-title">
      <div class="panel-head"><h2 id="costs-title">ค่าใช้จ่ายและค่าเช่าสุทธิ</h2></div>
      <dl class="figure-pairs">
        <dt>ค่าเช่าตามสัญญาที่มีผล</dt><dd><${Amount} text=${baht(active?.rent_monthly ?? 0)} /></dd>
        <dt>ค่าเช่าสุทธิต่อเดือน</dt><dd data-testid="net-rent"><${Amount} text=${baht(property.rent_monthly_net ?? 0)} /></dd>
      </dl>
      <${FailureNotice} failure=${expenses.failure} prefix="โหลดค่าใช้จ่ายไม่ได้: " />
      ${expenses.data
        ? html`<${DataTable} label="ค่าใช้จ่ายของทรัพย์สิน" testId="expenses-table" columns=${EXPENSE_COLUMNS} rows=${expenses.data.items}
            rowKey=${(row: Expense) => row.id} rowName=${(row: Expense) => row.name}
            actions=${(row: Expense) => [{ label: "ลบ", danger: true, run: () => void endpoints.deleteExpense(row.id).then(afterChange) }]}
            empty="ยังไม่มีค่าใช้จ่าย" />`
        : null}
      <${QuickForm} testId="expense-form" opener="+ เพิ่มค่าใช้จ่าย" fields=${EXPENSE_FIELDS} submitLabel="บันทึกค่าใช้จ่าย" initial=${{ kind: "recurring" }}
        onSend=${async (body: Record<string, unknown>) => {
          await endpoints.createExpense({ ...body, category: "property_cost", linked_type: "holding", linked_id: property.id });
          toast("บันทึกค่าใช้จ่ายแล้ว");
          await afterChange();
        }} />
    </section>
  </div>`;
}

export function PropertyScreen() {
  const state = useStore(portfolio);
  const { params } = useStore(route);
  const { era } = useStore(preferences);
  const properties = holdingsOf(state).filter((holding) => holding.asset_type === "real_estate");
  const selected = properties.find((holding) => String(holding.id) === params.id) ?? properties[0] ?? null;
  return html`<div class="screen" data-screen="property">
    <${FailureNotice} failure=${state.failure} prefix="โหลดข้อมูลพอร์ตไม่ได้: " />
    ${!state.payload
      ? html`<${SkeletonLines} lines=${4} />`
      : !selected
        ? html`<section class="panel"><p class="empty">ยังไม่มีอสังหาริมทรัพย์ เพิ่มได้จากปุ่ม “เพิ่มสินทรัพย์”</p></section>`
        : html`<section class="panel">
              <label for="property-picker">ทรัพย์สิน</label>
              <select id="property-picker" data-testid="property-picker" value=${String(selected.id)}
                onChange=${(event: Event) => navigate("property", { id: (event.target as HTMLSelectElement).value })}>
                ${properties.map((holding) => html`<option key=${holding.id} value=${String(holding.id)}>${holding.display_name}</option>`)}
              </select>
            </section>
            <${PropertyDetail} key=${selected.id} property=${selected} era=${era} />`}
  </div>`;
}
