// The daily check-in on the overview: the one problem to act on now (from the health score
// or the alert list, with a link to where it is worked on) and the nearest dated event.
import { taxAlerts, type TodayBreach, type TodayEvent } from "../../api/taxAlerts.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { useLoad } from "../../components/useLoad.ts";
import { formatDate, type Era } from "../../format/dates.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { hrefFor } from "../../shell/router.ts";
import { daysText, eventTone } from "./today.ts";

const SEVERITY_LABELS: Record<TodayBreach["severity"], string> = { warn: "ต้องดูแล", info: "แจ้งให้ทราบ" };

function Breach({ breach }: { breach: TodayBreach | null }) {
  if (!breach) return html`<p class="empty" data-testid="today-no-breach">ไม่มีเรื่องเร่งด่วน พอร์ตอยู่ในเกณฑ์ดี</p>`;
  const href = breach.source === "health" ? hrefFor("analysis", { tab: "health" }) : hrefFor("tax", { tab: "alerts" });
  return html`<div class=${`today-item severity-${breach.severity}`} data-testid="today-breach">
    <span class=${`tag tone-${breach.severity === "warn" ? "due" : "ok"}`}>${SEVERITY_LABELS[breach.severity]}</span>
    <strong class="today-title">${breach.title}</strong>
    ${breach.detail ? html`<div class="muted small">${breach.detail}</div>` : null}
    <a class="link small" href=${href}>${breach.action}</a>
  </div>`;
}

function NearestEvent({ event, era }: { event: TodayEvent | null; era: Era }) {
  if (!event) return html`<p class="empty" data-testid="today-no-event">ไม่มีนัดหรือกำหนดในช่วงนี้</p>`;
  return html`<div class="today-item" data-testid="today-event">
    <span class=${`tag tone-${eventTone(event.days_until)}`}>${daysText(event.days_until)}</span>
    <strong class="today-title">${event.title}</strong>
    <div class="muted small">${formatDate(event.date, era)}${event.detail ? ` · ${event.detail}` : ""}</div>
  </div>`;
}

// Shown once the payload is in (the views are warm then); `version` (when the payload
// arrived) reloads it after every change the overview sees.
export function TodayPanel({ version }: { version: unknown }) {
  const today = useLoad(() => taxAlerts.today(), [version]);
  const { era } = useStore(preferences);
  const data = today.data;
  return html`<section class="panel today" aria-labelledby="today-title" data-testid="today-panel">
    <div class="panel-head">
      <h2 id="today-title">วันนี้</h2>
      ${data ? html`<span class="muted small">${formatDate(data.generated_at, era)}</span>` : null}
    </div>
    <${FailureNotice} failure=${today.failure} prefix="โหลดสรุปวันนี้ไม่ได้: " />
    ${today.loading && !data ? html`<${SkeletonLines} lines=${2} />` : null}
    ${data
      ? html`<div class="today-grid">
          <div><h3>เรื่องที่ควรทำก่อน</h3><${Breach} breach=${data.top_breach} /></div>
          <div><h3>กำหนดที่ใกล้ที่สุด</h3><${NearestEvent} event=${data.nearest_event} era=${era} /></div>
        </div>`
      : null}
  </section>`;
}
