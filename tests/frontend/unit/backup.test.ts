import assert from "node:assert/strict";
import { test } from "node:test";
import {
  backupTime, exportName, fileSize, isEncryptedContainer, needsPin, resetSummary, restoreSummary, storedBackupUrl,
  uploadRestorePath,
} from "../../../frontend/src/screens/backup/backupText.ts";
import { typedMatches } from "../../../frontend/src/components/typedWord.ts";

test("sizes in bytes, then one decimal below ten units, whole units above", () => {
  const cases: Array<[number, string]> = [
    [0, "0 B"], [1023, "1023 B"], [1024, "1.0 KB"], [1536, "1.5 KB"], [10 * 1024, "10 KB"],
    [5 * 1024 * 1024 + 300 * 1024, "5.3 MB"], [150 * 1024 * 1024, "150 MB"], [3 * 1024 ** 3, "3.0 GB"],
    [5000 * 1024 ** 3, "5000 GB"], [-1, "–"], [Number.NaN, "–"],
  ];
  for (const [bytes, shown] of cases) assert.equal(fileSize(bytes), shown, String(bytes));
});

test("backup times are read from their text, in either era, never shifted by a zone", () => {
  const cases: Array<[string | null, "ce" | "be", string]> = [
    ["2026-05-21T09:30:00", "ce", "21/05/2026 09:30"],
    ["2026-05-21T23:55:07", "be", "21/05/2569 23:55"],
    ["2026-01-01T00:00:00", "ce", "01/01/2026 00:00"],
    ["21/05/2026", "ce", "–"],
    [null, "ce", "–"],
  ];
  for (const [iso, era, shown] of cases) assert.equal(backupTime(iso, era), shown, `${iso} ${era}`);
});

test("an encrypted container is told by its four leading bytes", () => {
  const bytes = (text: string) => new Uint8Array([...text].map((char) => char.charCodeAt(0)));
  assert.equal(isEncryptedContainer(bytes("NBKE\u0001")), true);
  assert.equal(isEncryptedContainer(bytes("NBKE")), true);
  for (const other of ["NBK", "PK\u0003\u0004", "SQLite format 3", "nbke", ""]) {
    assert.equal(isEncryptedContainer(bytes(other)), false, other);
  }
  assert.equal(isEncryptedContainer(new Uint8Array([0x1f, 0x8b, 0x08, 0x00])), false, "gzip");
});

test("the PIN is asked for only for an encrypted file while no key is held", () => {
  assert.equal(needsPin(true, false), true);
  assert.equal(needsPin(true, true), false);
  assert.equal(needsPin(false, false), false);
  assert.equal(needsPin(false, true), false);
});

test("the upload restore carries the PIN in its query only when one is given, encoded", () => {
  assert.equal(uploadRestorePath(null), "/api/portfolio/backup/restore");
  assert.equal(uploadRestorePath(""), "/api/portfolio/backup/restore");
  assert.equal(uploadRestorePath("1234"), "/api/portfolio/backup/restore?pin=1234");
  assert.equal(uploadRestorePath("a&b=c d"), "/api/portfolio/backup/restore?pin=a%26b%3Dc+d");
  assert.equal(storedBackupUrl("nuvra-backup-2026-05-21_0930.nbk.enc"), "/api/portfolio/backup/files/nuvra-backup-2026-05-21_0930.nbk.enc");
  assert.equal(storedBackupUrl("a/../b"), "/api/portfolio/backup/files/a%2F..%2Fb");
});

test("the suggested export name has the local minute and the extension of the next backup", () => {
  const at = new Date(2026, 4, 1, 7, 5, 59);
  assert.equal(exportName(at, true), "nuvra-backup-2026-05-01_0705.nbk.enc");
  assert.equal(exportName(at, false), "nuvra-backup-2026-05-01_0705.nbk");
});

test("the typed confirmation must be the word itself, surrounding spaces aside", () => {
  assert.equal(typedMatches(" ลบทั้งหมด ", "ลบทั้งหมด"), true);
  assert.equal(typedMatches("ลบทั้ง หมด", "ลบทั้งหมด"), false);
  assert.equal(typedMatches("", "กู้คืน"), false);
  assert.equal(typedMatches("กู้คืนเลย", "กู้คืน"), false);
});

test("the outcome of a restore and of a reset name what was kept", () => {
  assert.deepEqual(restoreSummary({ safety_copy: "/d/history/pre-restore.db", photos_restored: 2, settings_merged: ["last_app_open", "backup_retention_days"] }),
    ["กู้คืนข้อมูลแล้ว", "รูปภาพ 2 ไฟล์", "นำการตั้งค่ากลับมา 2 รายการ", "สำเนาข้อมูลก่อนกู้คืน: /d/history/pre-restore.db"]);
  assert.deepEqual(restoreSummary({ safety_copy: null }), ["กู้คืนข้อมูลแล้ว"]);
  assert.deepEqual(resetSummary({ deleted_rows: 1234, safety_copy: "/d/history/pre-reset.db", json_backup: "nuvra-backup-x.nbk" }),
    ["ลบข้อมูลแล้ว 1,234 แถว", "สำเนาฐานข้อมูลก่อนลบ: /d/history/pre-reset.db", "ไฟล์สำรองก่อนลบ: nuvra-backup-x.nbk"]);
  assert.match(resetSummary({ deleted_rows: 0, safety_copy: null, json_backup: null }).at(-1)!, /ไม่สำเร็จ/);
});
