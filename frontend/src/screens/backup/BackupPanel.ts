// The stored backups: the status (with the warning while backups are written unencrypted),
// run now, export through the system's save dialog (a download in a plain browser), the
// list with download and restore, and restore from a file picked on this computer.
import { useState } from "preact/hooks";
import { failureOf } from "../../api/client.ts";
import { endpoints } from "../../api/endpoints.ts";
import type { Failure } from "../../api/errors.ts";
import type { BackupFile, BackupStatus } from "../../api/types.ts";
import { DataTable, type Column } from "../../components/DataTable.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { Progress } from "../../components/Progress.ts";
import { toast } from "../../components/Toasts.ts";
import { useLoad } from "../../components/useLoad.ts";
import type { Era } from "../../format/dates.ts";
import { hasBridge, pickSavePath } from "../../shell/bridge.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { backupTime, exportName, fileSize, FRESH_BACKUP_URL, storedBackupUrl } from "./backupText.ts";
import { RestoreDialog, type RestoreSource } from "./RestoreDialog.ts";
import { backupRevision, backupsChanged } from "./revision.ts";

function startDownload(url: string): void {
  const link = document.createElement("a");
  link.href = url;
  link.download = "";
  document.body.append(link);
  link.click();
  link.remove();
}

function EncryptionTag({ encrypted }: { encrypted: boolean }) {
  return html`<span class=${`tag ${encrypted ? "tone-ok" : "tone-due"}`}>${encrypted ? "เข้ารหัส" : "ไม่เข้ารหัส"}</span>`;
}

function StatusFacts({ status, era }: { status: BackupStatus; era: Era }) {
  return html`<dl class="facts" data-testid="backup-status">
    <dt>ไฟล์สำรองล่าสุด</dt><dd>${status.last_file ? `${backupTime(status.last_at, era)} · ${status.last_file}` : "ยังไม่มี"}</dd>
    <dt>จำนวนไฟล์</dt><dd>${status.count}</dd>
    <dt>ไฟล์ถัดไป</dt><dd>${status.format} <${EncryptionTag} encrypted=${status.encrypted} /></dd>
    <dt>เก็บไว้</dt><dd>${status.backup_retention_days} วัน · ${status.backup_dir ? status.backup_dir : "โฟลเดอร์เริ่มต้น"}</dd>
  </dl>`;
}

function fileColumns(era: Era): Column<BackupFile>[] {
  return [
    { key: "filename", label: "ไฟล์", value: (row) => row.filename,
      render: (row) => html`<a href=${storedBackupUrl(row.filename)} download=${row.filename}>${row.filename}</a>` },
    { key: "modified_at", label: "เวลา", value: (row) => row.modified_at, natural: "desc", render: (row) => backupTime(row.modified_at, era) },
    { key: "size", label: "ขนาด", numeric: true, value: (row) => row.size_bytes, render: (row) => fileSize(row.size_bytes) },
    { key: "encrypted", label: "การเข้ารหัส", render: (row) => html`<${EncryptionTag} encrypted=${row.encrypted} />` },
  ];
}

// One piece of work at a time from this panel, with its progress label.
function useWork() {
  const [label, setLabel] = useState<string | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);
  const run = async (text: string, work: () => Promise<void>) => {
    setFailure(null);
    setLabel(text);
    try {
      await work();
    } catch (error) {
      setFailure(failureOf(error));
    } finally {
      setLabel(null);
    }
  };
  return { label, failure, run };
}

export function BackupPanel() {
  const revision = useStore(backupRevision);
  const { era } = useStore(preferences);
  const status = useLoad(() => endpoints.backupStatus(), [revision]);
  const files = useLoad(() => endpoints.backupFiles(), [revision]);
  const work = useWork();
  const [restoring, setRestoring] = useState<RestoreSource | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const keyCached = status.data?.encrypted ?? false;

  const runNow = () => work.run("กำลังสำรองข้อมูล…", async () => {
    const written = await endpoints.runBackup();
    toast(`สำรองข้อมูลแล้ว: ${written.filename}`);
    backupsChanged();
  });

  const exportFile = () => work.run("กำลังบันทึกไฟล์สำรอง…", async () => {
    setNote(null);
    if (!hasBridge()) {
      // A plain browser cannot show the system's save dialog: the browser's download saves a fresh backup instead.
      startDownload(FRESH_BACKUP_URL);
      setNote("เบราว์เซอร์นี้เปิดหน้าต่างเลือกที่บันทึกไม่ได้ จึงดาวน์โหลดไฟล์สำรองใหม่แทน (ดูในโฟลเดอร์ดาวน์โหลดของเบราว์เซอร์)");
      setTimeout(backupsChanged, 1500);
      return;
    }
    const path = await pickSavePath(exportName(new Date(), keyCached));
    if (!path) return;
    const written = await endpoints.exportToFile(path);
    toast(`บันทึกไฟล์สำรองแล้ว: ${written.path}`);
  });

  const pickUpload = (event: Event) => {
    const input = event.target as HTMLInputElement;
    const file = input.files?.[0];
    input.value = "";
    if (file) setRestoring({ kind: "upload", file });
  };

  return html`<section class="panel" aria-labelledby="backups-title" data-testid="backups-panel">
    <div class="panel-head"><h2 id="backups-title">ไฟล์สำรองข้อมูล</h2></div>
    <${FailureNotice} failure=${status.failure} prefix="อ่านสถานะการสำรองข้อมูลไม่ได้: " />
    ${status.data && !status.data.encrypted
      ? html`<div class="notice warn" role="note" data-testid="plaintext-warning">
          ไฟล์สำรองจะถูกบันทึกแบบไม่เข้ารหัส (${status.data.format}) ใครได้ไฟล์ไปก็อ่านข้อมูลพอร์ตได้ ปลดล็อกกุญแจด้วย PIN ด้านบนเพื่อเข้ารหัส
        </div>`
      : null}
    ${status.data ? html`<${StatusFacts} status=${status.data} era=${era} />` : null}
    <div class="form-actions backup-actions">
      <button type="button" data-testid="run-backup" disabled=${work.label !== null} onClick=${() => void runNow()}>สำรองข้อมูลตอนนี้</button>
      <button type="button" class="secondary" data-testid="export-backup" disabled=${work.label !== null} onClick=${() => void exportFile()}>
        ${hasBridge() ? "บันทึกไฟล์สำรองไปที่…" : "ดาวน์โหลดไฟล์สำรองใหม่"}</button>
      <label class="file-button secondary">
        <span>กู้คืนจากไฟล์ในเครื่อง…</span>
        <input type="file" data-testid="restore-upload" accept=".nbk,.enc,.gz,.db" onChange=${pickUpload} />
      </label>
    </div>
    ${work.label ? html`<${Progress} label=${work.label} />` : null}
    ${note ? html`<p class="notice info" role="status">${note}</p>` : null}
    <${FailureNotice} failure=${work.failure} />
    <${FailureNotice} failure=${files.failure} prefix="อ่านรายการไฟล์สำรองไม่ได้: " />
    ${files.data
      ? html`<${DataTable} label="ไฟล์สำรองข้อมูล" testId="backup-files" columns=${fileColumns(era)} rows=${files.data.files}
          rowKey=${(row: BackupFile) => row.filename} rowName=${(row: BackupFile) => row.filename}
          empty="ยังไม่มีไฟล์สำรองในโฟลเดอร์สำรองข้อมูล"
          actions=${(row: BackupFile) => [
            { label: "ดาวน์โหลด", run: () => startDownload(storedBackupUrl(row.filename)) },
            { label: "กู้คืนจากไฟล์นี้", danger: true, run: () => setRestoring({ kind: "stored", file: row }) },
          ]} />`
      : null}
    ${restoring
      ? html`<${RestoreDialog} source=${restoring} keyCached=${keyCached} onClose=${() => setRestoring(null)} />`
      : null}
  </section>`;
}
