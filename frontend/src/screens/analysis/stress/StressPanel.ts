// Stress scenarios: every built-in scenario's change in baht, and a form for a custom shock
// (percent per asset type and the baht's strengthening), whose result lists each holding.
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { InputField, useForm } from "../../../components/Fields.ts";
import { html } from "../../../components/html.ts";
import { SkeletonLines } from "../../../components/Skeleton.ts";
import { useSubmit } from "../../../components/submit.ts";
import { useLoad } from "../../../components/useLoad.ts";
import { baht, decimal } from "../../../format/numbers.ts";
import { useState } from "preact/hooks";
import { stressApi, type StressResult } from "./api.ts";

const SHOCK_FIELDS: [string, string][] = [
  ["us_equity", "หุ้นสหรัฐ (%)"],
  ["sg_equity", "หุ้นสิงคโปร์ (%)"],
  ["thai_equity", "หุ้นไทย (%)"],
  ["mutual_fund", "กองทุนรวม (%)"],
  ["thai_bond", "พันธบัตร (%)"],
  ["gold_physical", "ทองคำ (%)"],
  ["real_estate", "อสังหาฯ (%)"],
  ["crypto", "คริปโต (%)"],
];

// Percent text to a fraction; blank is no shock, anything else unreadable is a finding.
export function shockFraction(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (!trimmed) return undefined;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value / 100 : null;
}

function ResultTable({ result }: { result: StressResult }) {
  return html`<div data-testid="stress-custom-result">
    <p>รวมก่อน ${baht(result.total_mv_before_thb)} → หลัง ${baht(result.total_mv_after_thb)}
      (<strong data-testid="stress-custom-delta">${baht(result.total_delta_thb)}</strong>, ${decimal(result.total_delta_pct)}%)</p>
    <table class="table">
      <thead><tr><th>สินทรัพย์</th><th>สกุลเงิน</th><th class="num">ก่อน</th><th class="num">หลัง</th><th class="num">เปลี่ยน</th><th class="num">%</th></tr></thead>
      <tbody>
        ${result.rows.map((row) => html`<tr key=${row.holding_id}>
          <td>${row.symbol || row.asset_type}</td><td>${row.ccy}</td>
          <td class="num">${baht(row.mv_before_thb)}</td><td class="num">${baht(row.mv_after_thb)}</td>
          <td class="num">${baht(row.delta_thb)}</td><td class="num">${decimal(row.delta_pct)}</td>
        </tr>`)}
      </tbody>
    </table>
  </div>`;
}

export function StressPanel() {
  const load = useLoad(() => stressApi.all(), []);
  const form = useForm(Object.fromEntries([...SHOCK_FIELDS.map(([name]) => [name, ""]), ["fx", ""]]));
  const submit = useSubmit(form, () => [...SHOCK_FIELDS.map(([name]) => name), "fx"]);
  const [custom, setCustom] = useState<StressResult | null>(null);

  const run = (event: Event) => {
    event.preventDefault();
    const errors: Record<string, string> = {};
    const byClass: Record<string, number> = {};
    for (const [name] of SHOCK_FIELDS) {
      const value = shockFraction(form.values[name] ?? "");
      if (value === null) errors[name] = "ใส่ตัวเลข เช่น -20";
      else if (value !== undefined) byClass[name] = value;
    }
    const fx = shockFraction(form.values.fx ?? "");
    if (fx === null) errors.fx = "ใส่ตัวเลข เช่น 10";
    void submit.run(errors, async () => {
      setCustom(await stressApi.custom({ by_class: byClass, fx_thb_strengthen_pct: fx ?? 0 }));
    });
  };

  const scenarios = load.data ? Object.entries(load.data.scenarios) : [];
  return html`<section class="panel" aria-labelledby="stress-title" data-testid="stress-panel">
    <div class="panel-head"><h2 id="stress-title">สถานการณ์จำลองวิกฤต</h2></div>
    <${FailureNotice} failure=${load.failure} prefix="โหลดสถานการณ์จำลองไม่ได้: " />
    ${load.loading && !load.data ? html`<${SkeletonLines} lines=${7} />` : null}
    ${scenarios.length
      ? html`<table class="table" data-testid="stress-scenarios">
          <thead><tr><th>สถานการณ์</th><th class="num">มูลค่าหลัง</th><th class="num">เปลี่ยน (บาท)</th><th class="num">%</th></tr></thead>
          <tbody>${scenarios.map(([key, result]) => html`<tr key=${key}>
            <td>${result.label}</td><td class="num">${baht(result.total_mv_after_thb)}</td>
            <td class="num">${baht(result.total_delta_thb)}</td><td class="num">${decimal(result.total_delta_pct)}</td>
          </tr>`)}</tbody>
        </table>`
      : null}
    <form class="form-grid" onSubmit=${run} aria-labelledby="stress-custom-title" data-testid="stress-custom-form">
      <h3 id="stress-custom-title" class="wide">กำหนดเอง</h3>
      ${SHOCK_FIELDS.map(([name, label]) => html`<${InputField} key=${name} form=${form} name=${name} label=${label} kind="number" />`)}
      <${InputField} form=${form} name="fx" label="บาทแข็งค่าขึ้น (%)" hint="ค่าบวกลดมูลค่าสินทรัพย์ต่างประเทศ" kind="number" />
      <${FailureNotice} failure=${submit.failure} />
      <div class="actions wide"><button type="submit" class="primary" disabled=${submit.busy}>คำนวณ</button></div>
    </form>
    ${custom ? html`<${ResultTable} result=${custom} />` : null}
  </section>`;
}
