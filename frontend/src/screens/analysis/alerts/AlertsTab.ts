// The alert list: every dated obligation across the portfolio, most severe first, with
// the counts by severity.
import { taxAlerts, type Alert } from "../../../api/taxAlerts.ts";
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { html } from "../../../components/html.ts";
import { useLoad } from "../../../components/useLoad.ts";

const SEVERITY_LABELS: Record<Alert["severity"], string> = { critical: "วิกฤต", warn: "ต้องดูแล", info: "แจ้งให้ทราบ" };
const TONES: Record<Alert["severity"], string> = { critical: "overdue", warn: "due", info: "ok" };

export function AlertsTab() {
  const list = useLoad(() => taxAlerts.alerts());
  const data = list.data;
  return html`<section class="panel" aria-labelledby="alerts-title" data-testid="alerts-panel">
    <div class="panel-head"><h2 id="alerts-title">การแจ้งเตือน</h2>
      ${data ? html`<span class="muted small" data-testid="alerts-counts">ต้องดูแล ${data.by_severity.warn} · แจ้งให้ทราบ ${data.by_severity.info}</span>` : null}</div>
    <${FailureNotice} failure=${list.failure} prefix="โหลดการแจ้งเตือนไม่ได้: " />
    ${data ? (data.alerts.length
      ? html`<ul class="alert-list" data-testid="alerts-list">${data.alerts.map((alert, index) => html`<li key=${index} class=${`alert-item severity-${alert.severity}`}>
          <span class=${`tag tone-${TONES[alert.severity]}`}>${SEVERITY_LABELS[alert.severity]}</span>
          <strong class="alert-title">${alert.title}</strong>
          <div class="muted small">${alert.detail}</div></li>`)}</ul>`
      : html`<div class="empty">ไม่มีเรื่องที่ต้องดูแล</div>`) : null}
  </section>`;
}
