// The backup key: unlock with the PIN (the key is derived on the server and held there, so
// later backups are encrypted without asking again), its status, and locking it again.
import { useState } from "preact/hooks";
import { failureOf } from "../../api/client.ts";
import { endpoints } from "../../api/endpoints.ts";
import type { Failure } from "../../api/errors.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { Progress } from "../../components/Progress.ts";
import { toast } from "../../components/Toasts.ts";
import { useLoad } from "../../components/useLoad.ts";
import { useStore } from "../../state/store.ts";
import { PinField } from "./PinField.ts";
import { backupRevision, backupsChanged } from "./revision.ts";

export function KeyPanel() {
  const revision = useStore(backupRevision);
  const status = useLoad(() => endpoints.keyStatus(), [revision]);
  const [pin, setPin] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  const cached = status.data?.cached ?? null;

  const unlock = async () => {
    setFailure(null);
    if (!pin) {
      setFailure({ status: 400, code: "backup_pin_required", message: "กรุณาใส่ PIN", detail: null, fields: {} });
      return;
    }
    setBusy(true);
    const sent = pin;
    setPin("");
    try {
      await endpoints.unlockKey(sent);
      toast("ปลดล็อกกุญแจแล้ว ไฟล์สำรองต่อจากนี้จะถูกเข้ารหัส");
      backupsChanged();
    } catch (error) {
      setFailure(failureOf(error));
    } finally {
      setBusy(false);
    }
  };

  const lock = async () => {
    setFailure(null);
    try {
      await endpoints.lockKey();
      toast("ล็อกกุญแจแล้ว", "info");
      backupsChanged();
    } catch (error) {
      setFailure(failureOf(error));
    }
  };

  return html`<section class="panel" aria-labelledby="key-title" data-testid="key-panel">
    <div class="panel-head"><h2 id="key-title">กุญแจเข้ารหัสไฟล์สำรอง</h2>
      ${cached === null ? null : html`<span class=${`tag ${cached ? "tone-ok" : "tone-due"}`} data-testid="key-status">
        ${cached ? "ปลดล็อกแล้ว" : "ยังไม่ได้ปลดล็อก"}</span>`}
    </div>
    <${FailureNotice} failure=${status.failure} prefix="อ่านสถานะกุญแจไม่ได้: " />
    <p class="muted">${cached
      ? "โปรแกรมถือกุญแจที่สร้างจาก PIN ไว้ ไฟล์สำรองจะถูกเข้ารหัสโดยไม่ต้องถาม PIN อีก"
      : "ใส่ PIN เพื่อให้ไฟล์สำรองถูกเข้ารหัส ไฟล์สำรองที่เข้ารหัสแล้วเปิดได้ด้วย PIN เดียวกันเท่านั้น"}</p>
    ${cached
      ? html`<div class="form-actions"><button type="button" class="secondary" data-testid="lock-key" onClick=${() => void lock()}>ล็อกกุญแจ</button></div>`
      : html`<form novalidate class="form-grid" data-testid="unlock-form" onSubmit=${(event: Event) => { event.preventDefault(); void unlock(); }}>
          <${PinField} id="unlock-pin" label="PIN" value=${pin} onInput=${setPin} disabled=${busy} />
          <div class="form-actions"><button type="submit" disabled=${busy}>ปลดล็อก</button></div>
        </form>`}
    ${busy ? html`<${Progress} label="กำลังสร้างกุญแจจาก PIN…" />` : null}
    <${FailureNotice} failure=${failure} />
  </section>`;
}
