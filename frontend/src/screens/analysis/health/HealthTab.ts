// The health score: the total with its grade and traffic light, the five components each
// with its own score and colour, and the ranked rebalancing suggestions with the theory
// behind each one.
import { analysis, type HealthComponent } from "../../../api/analysis.ts";
import { Amount } from "../../../components/Amount.ts";
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { html } from "../../../components/html.ts";
import { SkeletonCards } from "../../../components/Skeleton.ts";
import { useLoad } from "../../../components/useLoad.ts";
import { baht, decimal } from "../../../format/numbers.ts";

const COMPONENTS: [string, string][] = [
  ["asset_drift", "สัดส่วนตามนโยบาย"],
  ["concentration", "การกระจุกตัวรายตัว"],
  ["currency", "สกุลเงิน"],
  ["liquidity", "สภาพคล่อง"],
  ["sector", "กลุ่มอุตสาหกรรม"],
];

const STATUS_LABELS: Record<string, string> = { green: "ดี", yellow: "ควรระวัง", red: "ควรปรับ" };
const URGENCY_LABELS: Record<string, string> = { high: "ด่วน", medium: "ปานกลาง", low: "ไม่เร่งด่วน" };

function StatusTag({ status }: { status: string }) {
  return html`<span class=${`tag status-${status}`}>${STATUS_LABELS[status] ?? status}</span>`;
}

function ComponentCard({ name, label, component }: { name: string; label: string; component: HealthComponent | undefined }) {
  if (!component) return null;
  return html`<div class="card" data-testid=${`health-${name}`}>
    <div class="card-title">${label} <${StatusTag} status=${component.status} /></div>
    <div class="card-value">${decimal(component.score, 0)}<span class="muted small"> / ${component.max_score ?? ""}</span></div>
    <div class="card-detail">${component.details}</div>
  </div>`;
}

export function HealthTab() {
  const load = useLoad(() => analysis.health(), []);
  const health = load.data;
  return html`<div data-testid="health-tab">
    <${FailureNotice} failure=${load.failure} prefix="โหลดคะแนนสุขภาพพอร์ตไม่ได้: " />
    ${load.loading && !health ? html`<${SkeletonCards} count=${6} />` : null}
    ${health
      ? html`<div class="cards">
            <div class="card health-total" data-testid="health-score">
              <div class="card-title">คะแนนรวม <${StatusTag} status=${health.overall_status} /></div>
              <div class="card-value">${decimal(health.score, 0)} / ${health.max_score} · เกรด ${health.grade}</div>
              <div class="card-detail">คะแนนจาก 5 ด้าน ยิ่งสูงยิ่งไม่ต้องปรับพอร์ต</div>
            </div>
            ${COMPONENTS.map(([name, label]) => html`<${ComponentCard} key=${name} name=${name} label=${label} component=${health.components[name]} />`)}
          </div>
          <section class="panel" aria-labelledby="suggestions-title">
            <div class="panel-head"><h2 id="suggestions-title">คำแนะนำการปรับพอร์ต</h2>
              <span class="muted small">เรียงตามความเร่งด่วนและคะแนนที่น่าจะเพิ่มขึ้น</span></div>
            ${health.rebalance_suggestions.length
              ? html`<ol class="suggestions" data-testid="health-suggestions">
                  ${health.rebalance_suggestions.map((item, index) => html`<li key=${index}>
                    <div><span class=${`tag urgency-${item.urgency}`}>${URGENCY_LABELS[item.urgency] ?? item.urgency}</span>
                      <strong> ${item.action}</strong> <${Amount} text=${baht(item.amount_thb)} />
                      <span class="muted small"> · +${decimal(item.expected_lift_pts, 1)} คะแนน</span></div>
                    <div>${item.reasoning}</div>
                    <details class="small"><summary>${item.theory}</summary><p>${item.explanation}</p></details>
                  </li>`)}
                </ol>`
              : html`<p class="empty">ไม่มีคำแนะนำ พอร์ตอยู่ในเกณฑ์ทุกด้าน</p>`}
          </section>`
      : null}
  </div>`;
}
