// Contract: the pure parts of the backup screens: sizes and times as shown, whether a file
// is an encrypted container (by its leading bytes), when a restore must ask for the PIN,
// the address of an upload restore and the summaries shown after a restore or a reset.
import { query } from "../../api/client.ts";
import type { ResetResult, RestoreResult } from "../../api/types.ts";
import { formatDate, type Era } from "../../format/dates.ts";

// What the user types to let a restore or a reset go ahead; the reset's word is also the
// server's own confirmation text.
export const RESTORE_WORD = "กู้คืน";
export const RESET_WORD = "ลบทั้งหมด";

const ENCRYPTED_MAGIC = [0x4e, 0x42, 0x4b, 0x45]; // "NBKE"

export function fileSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "–";
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

// "2026-05-21T09:30:00" (the server's local time, no zone) as "21/05/2026 09:30", read
// from its text so no time zone shifts it.
export function backupTime(iso: string | null | undefined, era: Era = "ce"): string {
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})/.exec(iso ?? "");
  if (!match) return "–";
  return `${formatDate(match[1]!, era)} ${match[2]}:${match[3]}`;
}

export function isEncryptedContainer(head: Uint8Array): boolean {
  return head.length >= ENCRYPTED_MAGIC.length && ENCRYPTED_MAGIC.every((byte, index) => head[index] === byte);
}

// The PIN is asked for only when the file is encrypted and no key is held to open it.
export function needsPin(encrypted: boolean, keyCached: boolean): boolean {
  return encrypted && !keyCached;
}

export function uploadRestorePath(pin: string | null): string {
  return `/api/portfolio/backup/restore${query({ pin: pin || undefined })}`;
}

export function storedBackupUrl(filename: string): string {
  return `/api/portfolio/backup/files/${encodeURIComponent(filename)}`;
}

export const FRESH_BACKUP_URL = "/api/portfolio/backup";

// The name offered in the save dialog; the server puts the right extension on whatever the
// user keeps.
export function exportName(now: Date, encrypted: boolean): string {
  const pad = (value: number) => String(value).padStart(2, "0");
  const stamp = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}_${pad(now.getHours())}${pad(now.getMinutes())}`;
  return `nuvra-backup-${stamp}${encrypted ? ".nbk.enc" : ".nbk"}`;
}

export function restoreSummary(result: RestoreResult): string[] {
  const lines = ["กู้คืนข้อมูลแล้ว"];
  if (typeof result.photos_restored === "number") lines.push(`รูปภาพ ${result.photos_restored} ไฟล์`);
  if (result.settings_merged?.length) lines.push(`นำการตั้งค่ากลับมา ${result.settings_merged.length} รายการ`);
  if (result.safety_copy) lines.push(`สำเนาข้อมูลก่อนกู้คืน: ${result.safety_copy}`);
  return lines;
}

export function resetSummary(result: ResetResult): string[] {
  const lines = [`ลบข้อมูลแล้ว ${result.deleted_rows.toLocaleString("th-TH")} แถว`];
  if (result.safety_copy) lines.push(`สำเนาฐานข้อมูลก่อนลบ: ${result.safety_copy}`);
  lines.push(result.json_backup ? `ไฟล์สำรองก่อนลบ: ${result.json_backup}` : "สร้างไฟล์สำรองก่อนลบไม่สำเร็จ (ยังมีสำเนาฐานข้อมูลก่อนลบ)");
  return lines;
}
