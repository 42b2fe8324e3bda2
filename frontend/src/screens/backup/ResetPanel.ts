// Wiping every portfolio row behind the typed confirmation. The server keeps a copy of the
// database and writes a backup first; the outcome names both, so the user knows the way back.
import { useState } from "preact/hooks";
import { failureOf } from "../../api/client.ts";
import { endpoints } from "../../api/endpoints.ts";
import type { Failure } from "../../api/errors.ts";
import { confirmAction } from "../../components/ConfirmDialog.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { Progress } from "../../components/Progress.ts";
import { loadPortfolio } from "../../state/portfolio.ts";
import { RESET_WORD, resetSummary } from "./backupText.ts";
import { backupsChanged } from "./revision.ts";

export function ResetPanel() {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [outcome, setOutcome] = useState<string[] | null>(null);

  const reset = async () => {
    const yes = await confirmAction(
      "ล้างข้อมูลพอร์ตทั้งหมด",
      "สินทรัพย์ รายการซื้อขาย ประวัติ สัญญาเช่า และบัญชีย่อยทั้งหมดจะถูกลบ ก่อนลบโปรแกรมจะเก็บสำเนาฐานข้อมูลและสร้างไฟล์สำรองไว้ กู้คืนได้จากรายการไฟล์สำรองด้านบน",
      { typed: RESET_WORD, confirmLabel: "ลบข้อมูลทั้งหมด" },
    );
    if (!yes) return;
    setFailure(null);
    setOutcome(null);
    setBusy(true);
    try {
      setOutcome(resetSummary(await endpoints.resetData(RESET_WORD)));
      backupsChanged();
      await loadPortfolio({ fresh: true });
    } catch (error) {
      setFailure(failureOf(error));
    } finally {
      setBusy(false);
    }
  };

  return html`<section class="panel danger-zone" aria-labelledby="reset-title" data-testid="reset-panel">
    <h2 id="reset-title">ล้างข้อมูลทั้งหมด</h2>
    <p class="muted">ลบข้อมูลพอร์ตทุกรายการเพื่อเริ่มใหม่ การตั้งค่าและรูปภาพยังอยู่</p>
    <div class="form-actions">
      <button type="button" class="danger" data-testid="reset-data" disabled=${busy} onClick=${() => void reset()}>ล้างข้อมูลทั้งหมด…</button>
    </div>
    ${busy ? html`<${Progress} label="กำลังสำรองและล้างข้อมูล…" />` : null}
    ${outcome
      ? html`<div class="notice info" role="status" data-testid="reset-result">${outcome.map((line) => html`<p key=${line}>${line}</p>`)}</div>`
      : null}
    <${FailureNotice} failure=${failure} />
  </section>`;
}
