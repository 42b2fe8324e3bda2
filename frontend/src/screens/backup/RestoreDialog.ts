// Restoring from a stored backup or from a file the user picked: the PIN when the file is
// encrypted, the typed confirmation, then the progress (the upload's fraction, then the
// server's work) and the outcome. The live data is replaced only by the server, after all of
// its checks; a refusal leaves everything as it was, which the message says.
import { useEffect, useState } from "preact/hooks";
import { failureOf } from "../../api/client.ts";
import { endpoints } from "../../api/endpoints.ts";
import type { Failure } from "../../api/errors.ts";
import type { BackupFile, RestoreResult } from "../../api/types.ts";
import { uploadFile } from "../../api/upload.ts";
import { TypedConfirmation } from "../../components/ConfirmDialog.ts";
import { typedMatches } from "../../components/typedWord.ts";
import { Dialog } from "../../components/Dialog.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { Progress } from "../../components/Progress.ts";
import { loadPortfolio } from "../../state/portfolio.ts";
import { fileSize, isEncryptedContainer, needsPin, RESTORE_WORD, restoreSummary, uploadRestorePath } from "./backupText.ts";
import { PinField } from "./PinField.ts";
import { backupsChanged } from "./revision.ts";

export type RestoreSource = { kind: "stored"; file: BackupFile } | { kind: "upload"; file: File };

function sourceName(source: RestoreSource): string {
  return source.kind === "stored" ? source.file.filename : source.file.name;
}

function sourceSize(source: RestoreSource): number {
  return source.kind === "stored" ? source.file.size_bytes : source.file.size;
}

// Whether the source is an encrypted container: the stored list says so; an upload is read
// for its first bytes, as the server decides by them too.
function useEncrypted(source: RestoreSource): boolean | null {
  const [encrypted, setEncrypted] = useState<boolean | null>(source.kind === "stored" ? source.file.encrypted : null);
  useEffect(() => {
    if (source.kind !== "upload") return;
    let live = true;
    source.file.slice(0, 4).arrayBuffer().then(
      (head) => live && setEncrypted(isEncryptedContainer(new Uint8Array(head))),
      () => live && setEncrypted(false),
    );
    return () => {
      live = false;
    };
  }, [source]);
  return encrypted;
}

type Phase = { step: "ask" } | { step: "running"; fraction: number | null } | { step: "done"; result: RestoreResult };

export function RestoreDialog({ source, keyCached, onClose }: { source: RestoreSource; keyCached: boolean; onClose: () => void }) {
  const encrypted = useEncrypted(source);
  const [pin, setPin] = useState("");
  const [typed, setTyped] = useState("");
  const [phase, setPhase] = useState<Phase>({ step: "ask" });
  const [failure, setFailure] = useState<Failure | null>(null);
  const pinRequired = needsPin(encrypted === true, keyCached);
  const ready = encrypted !== null && typedMatches(typed, RESTORE_WORD) && (!pinRequired || pin !== "");

  const run = async () => {
    if (!ready) return;
    const sent = pin || null;
    setPin("");
    setFailure(null);
    setPhase({ step: "running", fraction: source.kind === "upload" ? 0 : null });
    try {
      const result = source.kind === "stored"
        ? await endpoints.restoreStored(source.file.filename, sent)
        : await uploadFile<RestoreResult>(uploadRestorePath(sent), "file", source.file, source.file.name,
          (fraction) => setPhase({ step: "running", fraction: fraction < 1 ? fraction : null }));
      setPhase({ step: "done", result });
      backupsChanged();
      await loadPortfolio({ fresh: true });
    } catch (error) {
      setFailure(failureOf(error));
      setPhase({ step: "ask" });
    }
  };

  const running = phase.step === "running";
  return html`<${Dialog} title="กู้คืนข้อมูลจากไฟล์สำรอง" subtitle=${`${sourceName(source)} · ${fileSize(sourceSize(source))}`}
    onClose=${onClose} dismissable=${!running}>
    <div data-testid="restore-dialog">
      ${phase.step === "done"
        ? html`<div class="notice info" role="status" data-testid="restore-result">
            ${restoreSummary(phase.result).map((line) => html`<p key=${line}>${line}</p>`)}
          </div>
          <div class="dialog-actions"><button type="button" onClick=${onClose}>ปิด</button></div>`
        : html`<form novalidate onSubmit=${(event: Event) => { event.preventDefault(); void run(); }}>
            <p class="confirm-text">ข้อมูลพอร์ตทั้งหมดตอนนี้จะถูกแทนที่ด้วยข้อมูลในไฟล์นี้ โปรแกรมเก็บสำเนาข้อมูลปัจจุบันไว้ก่อนกู้คืน</p>
            ${encrypted
              ? html`<${PinField} id="restore-pin" label=${pinRequired ? "PIN ของไฟล์สำรองนี้" : "PIN (ถ้ากุญแจที่ปลดล็อกไว้เปิดไฟล์นี้ไม่ได้)"}
                  value=${pin} onInput=${setPin} disabled=${running} hint="ไฟล์นี้เข้ารหัสไว้" />`
              : encrypted === false ? html`<p class="muted small">ไฟล์นี้ไม่ได้เข้ารหัส</p>` : null}
            <${TypedConfirmation} word=${RESTORE_WORD} value=${typed} onInput=${setTyped} />
            ${running ? html`<${Progress} label=${phase.fraction !== null ? "กำลังส่งไฟล์…" : "กำลังกู้คืนข้อมูล…"} fraction=${phase.fraction} />` : null}
            <${FailureNotice} failure=${failure} prefix="กู้คืนไม่สำเร็จ: " />
            <div class="dialog-actions">
              <button type="button" class="secondary" disabled=${running} onClick=${onClose}>ยกเลิก</button>
              <button type="submit" class="danger" data-testid="restore-confirm" disabled=${!ready || running}>กู้คืนข้อมูล</button>
            </div>
          </form>`}
    </div>
  <//>`;
}
