// The investment policy: target weights per asset type with the drift threshold (saved to
// the server, which checks them again), the drift of each class as a bar against its
// target, and the funding plan that pairs each addition with the trims that pay for it.
import { analysis, type DriftRow, type Policy, type Rebalance } from "../../../api/analysis.ts";
import { Amount } from "../../../components/Amount.ts";
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { InputField, useForm } from "../../../components/Fields.ts";
import { html } from "../../../components/html.ts";
import { SkeletonLines } from "../../../components/Skeleton.ts";
import { toast } from "../../../components/Toasts.ts";
import { useLoad } from "../../../components/useLoad.ts";
import { useSubmit } from "../../../components/submit.ts";
import { ASSET_TYPES, assetTypeLabel } from "../../../format/labels.ts";
import { baht, decimal, share } from "../../../format/numbers.ts";
import { useEffect, useState } from "preact/hooks";
import { policyBody, policyValues, sumIsValid, weightSum } from "./policy.ts";

const EDITABLE_TYPES = ASSET_TYPES.filter(([type]) => type !== "real_estate");

function PolicyEditor({ stored, onSaved }: { stored: Policy; onSaved: () => void }) {
  const form = useForm(policyValues(stored));
  useEffect(() => form.setMany(policyValues(stored)), [stored]);
  const submit = useSubmit(form, () => Object.keys(form.values));
  const sum = weightSum(form.values);
  const save = (event: Event) => {
    event.preventDefault();
    const body = policyBody(stored, form.values);
    const errors: Record<string, string> = {};
    if (!body) errors.drift_threshold_pct = "สัดส่วนและเกณฑ์ต้องเป็นตัวเลข";
    void submit.run(errors, async () => {
      await analysis.savePolicy(body!);
      toast("บันทึกนโยบายการลงทุนแล้ว");
      onSaved();
    });
  };
  return html`<form class="panel" aria-labelledby="policy-title" onSubmit=${save} data-testid="policy-form">
    <div class="panel-head">
      <h2 id="policy-title">สัดส่วนเป้าหมาย (ไม่นับอสังหาฯ)</h2>
      <span class=${`small ${sumIsValid(sum) ? "muted" : "loss"}`} data-testid="policy-sum">รวม ${decimal(sum, 1)}%</span>
    </div>
    <div class="form-grid policy-grid">
      ${EDITABLE_TYPES.map(([type, label]) => html`<${InputField} key=${type} form=${form} name=${type} label=${`${label} (%)`} kind="number" />`)}
      <${InputField} form=${form} name="drift_threshold_pct" label="เกณฑ์ drift (จุด %)" kind="number"
        hint="ประเภทที่เบี่ยงจากเป้าเกินเกณฑ์นี้จะถูกแนะนำให้ปรับ" />
    </div>
    <${FailureNotice} failure=${submit.failure} prefix="บันทึกไม่ได้: " />
    <div class="form-actions">
      <button type="submit" disabled=${submit.busy} data-testid="policy-save">บันทึกนโยบาย</button>
      ${stored.theory ? html`<span class="muted small">${stored.theory}</span>` : null}
    </div>
  </form>`;
}

// One bar per class: the actual share, with a mark at the target.
function DriftBars({ rows, threshold }: { rows: DriftRow[]; threshold: number }) {
  const scale = Math.max(100, ...rows.map((row) => Math.max(row.actual_pct, row.target_pct)));
  return html`<ul class="drift-bars" aria-label="สัดส่วนจริงเทียบเป้าหมาย" data-testid="drift-bars">
    ${rows.map((row) => html`<li key=${row.asset_type} class=${row.breach ? "breach" : ""} data-type=${row.asset_type}>
      <span class="drift-name">${assetTypeLabel(row.asset_type)}</span>
      <span class="drift-track" role="img"
        aria-label=${`${assetTypeLabel(row.asset_type)}: จริง ${share(row.actual_pct)} เป้า ${share(row.target_pct)}`}>
        <span class="drift-fill" style=${`width: ${(row.actual_pct / scale) * 100}%`}></span>
        <span class="drift-target" style=${`left: ${(row.target_pct / scale) * 100}%`}></span>
      </span>
      <span class="num drift-figure" data-testid="drift-pp">${row.drift_pp > 0 ? "+" : ""}${decimal(row.drift_pp, 2)} pp</span>
      <span class="num small"><${Amount} text=${baht(row.gap_thb)} /></span>
    </li>`)}
    <li class="muted small drift-legend">แถบ = สัดส่วนจริง · เส้นตั้ง = เป้าหมาย · เกินเกณฑ์ ±${decimal(threshold, 1)} pp แสดงเป็นสีแดง</li>
  </ul>`;
}

function FundingPlan({ drift }: { drift: Rebalance }) {
  const plan = drift.rebalance_plan;
  if (!plan || (!plan.sources.length && !plan.uses.length)) {
    return html`<p class="muted" data-testid="plan-empty">ทุกประเภทอยู่ในเกณฑ์ ยังไม่ต้องปรับสัดส่วน</p>`;
  }
  return html`<div data-testid="funding-plan">
    <table aria-label="แผนการปรับสัดส่วน">
      <thead><tr><th scope="col">เติมเงินใน</th><th scope="col" class="num">จำนวน</th><th scope="col">เงินมาจาก</th><th scope="col" class="num">ยังขาด</th></tr></thead>
      <tbody>
        ${plan.uses.map((use) => html`<tr key=${use.asset_type}>
          <td>${assetTypeLabel(use.asset_type)}</td>
          <td class="num"><${Amount} text=${baht(use.amount_thb)} /></td>
          <td>${use.funded_by.length
            ? use.funded_by.map((part, index) => html`<span key=${part.asset_type}>${index ? ", " : ""}${assetTypeLabel(part.asset_type)} <${Amount} text=${baht(part.amount_thb)} /></span>`)
            : html`<span class="muted">–</span>`}</td>
          <td class="num"><${Amount} text=${baht(use.shortfall_thb)} /></td>
        </tr>`)}
        ${plan.sources.map((source) => html`<tr key=${`trim-${source.asset_type}`} class="muted">
          <td>ลด ${assetTypeLabel(source.asset_type)}</td>
          <td class="num"><${Amount} text=${baht(source.amount_thb)} /></td>
          <td>${share(source.from_pct)} → ${share(source.to_pct)}</td><td></td>
        </tr>`)}
      </tbody>
    </table>
    <p class=${`notice ${plan.balanced ? "info" : "warn"}`} data-testid="plan-note">${plan.note}</p>
  </div>`;
}

export function PolicyTab() {
  const [version, setVersion] = useState(0);
  const policy = useLoad(() => analysis.policy(), [version]);
  const drift = useLoad(() => analysis.rebalance(), [version]);
  const data = drift.data;
  return html`<div class="columns even" data-testid="policy-tab">
    <div>
      <${FailureNotice} failure=${policy.failure} prefix="โหลดนโยบายไม่ได้: " />
      ${policy.data ? html`<${PolicyEditor} stored=${policy.data} onSaved=${() => setVersion((value) => value + 1)} />` : html`<${SkeletonLines} lines=${6} />`}
    </div>
    <section class="panel" aria-labelledby="drift-title">
      <div class="panel-head">
        <h2 id="drift-title">Drift จากเป้าหมาย</h2>
        ${data?.productive_nav_thb !== undefined ? html`<span class="muted small">ฐาน <${Amount} text=${baht(data.productive_nav_thb)} /></span>` : null}
      </div>
      <${FailureNotice} failure=${drift.failure} prefix="โหลด drift ไม่ได้: " />
      ${drift.loading && !data ? html`<${SkeletonLines} lines=${5} />` : null}
      ${data?.error ? html`<p class="empty" data-testid="drift-error">${data.error === "empty portfolio" ? "ยังไม่มีสินทรัพย์ในพอร์ต" : "พอร์ตมีแต่อสังหาฯ จึงยังไม่มีฐานสำหรับคำนวณ drift"}</p>` : null}
      ${data && !data.error ? html`<${DriftBars} rows=${data.drift} threshold=${data.drift_threshold_pct ?? 5} />` : null}
      ${data?.note ? html`<p class="muted small">${data.note}</p>` : null}
      ${data && !data.error ? html`<h3>แผนเงินทุนสำหรับการปรับสัดส่วน</h3><${FundingPlan} drift=${data} />` : null}
    </section>
  </div>`;
}
