// The program's version and the update check. A forced update blocks the page with a
// dialog that Esc cannot close; the download opens in the system browser.
import { endpoints } from "../../api/endpoints.ts";
import type { UpdateCheck } from "../../api/types.ts";
import { Dialog } from "../../components/Dialog.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { toast } from "../../components/Toasts.ts";
import { useLoad } from "../../components/useLoad.ts";
import { openExternal } from "../../shell/bridge.ts";

async function download(url: string | null): Promise<void> {
  if (!url) return;
  if (!(await openExternal(url))) toast("เปิดลิงก์ดาวน์โหลดไม่ได้", "error", url);
}

function UpdateText({ answer }: { answer: UpdateCheck }) {
  // The server's `error` is already Thai text meant for the user.
  if (answer.error) return html`<p class="muted" data-testid="update-status">${answer.error}</p>`;
  if (!answer.update_available) return html`<p class="muted" data-testid="update-status">ใช้เวอร์ชันล่าสุดแล้ว (${answer.current})</p>`;
  return html`<p data-testid="update-status">มีเวอร์ชันใหม่ ${answer.latest}${answer.released_at ? ` (${answer.released_at})` : ""}
    ${answer.download_url ? html` <button type="button" class="secondary" onClick=${() => void download(answer.download_url)}>ดาวน์โหลดเวอร์ชันใหม่</button>` : null}</p>`;
}

export function ForcedUpdate() {
  const check = useLoad(() => endpoints.updateCheck());
  const answer = check.data;
  if (!answer?.force_update || !answer.update_available) return null;
  return html`<${Dialog} title="ต้องอัปเดตโปรแกรม" dismissable=${false} onClose=${() => undefined}>
    <p>เวอร์ชันที่ใช้อยู่ (${answer.current}) ไม่รองรับแล้ว กรุณาติดตั้งเวอร์ชัน ${answer.latest}</p>
    ${answer.notes ? html`<p class="muted pre">${answer.notes}</p>` : null}
    <div class="dialog-actions">
      ${answer.download_url ? html`<button type="button" onClick=${() => void download(answer.download_url)}>ดาวน์โหลดเวอร์ชันใหม่</button>` : null}
    </div>
  <//>`;
}

export function UpdatePanel() {
  const version = useLoad(() => endpoints.version());
  const check = useLoad(() => endpoints.updateCheck());
  return html`<section class="panel" aria-labelledby="about-title" data-testid="about-panel">
    <h2 id="about-title">เกี่ยวกับโปรแกรม</h2>
    <p data-testid="version">Nuvra เวอร์ชัน ${version.data?.version ?? "–"}</p>
    <${FailureNotice} failure=${check.failure} prefix="ตรวจสอบอัปเดตไม่ได้: " />
    ${check.loading ? html`<p class="muted">กำลังตรวจสอบอัปเดต…</p>` : check.data ? html`<${UpdateText} answer=${check.data} />` : null}
    <button type="button" class="link" onClick=${check.reload} disabled=${check.loading}>ตรวจสอบอัปเดต</button>
  </section>`;
}
