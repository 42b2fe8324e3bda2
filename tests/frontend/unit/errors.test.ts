import assert from "node:assert/strict";
import { test } from "node:test";
import { CODE_MESSAGES, describeFailure, findingField, networkFailure } from "../../../frontend/src/api/errors.ts";

const SERVER_CODES = [
  "validation_failed", "not_found", "method_not_allowed", "holding_not_found", "holding_exists",
  "fund_proj_id_required", "fund_not_in_register", "fund_class_required", "symbol_required", "swap_same_holding",
  "insufficient_units", "sell_units_unknown", "swap_nav_unresolved", "swap_cross_currency_units", "folder_not_found",
  "invalid_retention_days", "invalid_data_source", "not_a_backup", "backup_from_newer_version", "host_not_allowed",
  "origin_forbidden", "body_too_large", "database_unavailable", "internal_error", "days_out_of_range",
  "pre_seed_copy_failed", "backup_damaged", "backup_payload_too_large", "backup_upload_too_large", "backup_pin_required",
  "backup_key_derivation_failed", "backup_decrypt_failed", "backup_unknown_payload", "backup_zip_without_db",
  "backup_file_missing", "backup_invalid_filename", "backup_not_found", "backup_no_target", "backup_folder_missing",
  "backup_folder_not_writable", "reset_confirm_mismatch", "reset_failed",
  "invalid_shelter", "invalid_bucket",
];

test("every code the server sends has its own Thai text", () => {
  for (const code of SERVER_CODES) {
    const failure = describeFailure(400, { detail: "English text", code });
    assert.equal(failure.message, CODE_MESSAGES[code], code);
    assert.match(failure.message, /[\u0E00-\u0E7F]/, `${code} is Thai`);
    assert.equal(failure.code, code);
  }
});

test("the Thai text comes from the code or the status, never from the English detail", () => {
  const cases: Array<[number, unknown, string]> = [
    [404, { detail: "holding 7 not found", code: "holding_not_found" }, CODE_MESSAGES.holding_not_found!],
    [409, { detail: "holding already exists: us_equity/AAPL (id=3)" }, "ข้อมูลซ้ำกับที่มีอยู่แล้ว"],
    [400, { detail: "sell 5 > available 2", code: "code_from_a_newer_server" }, "คำขอไม่ถูกต้อง"],
    [503, null, "บริการไม่พร้อมใช้งานชั่วคราว กรุณาลองใหม่"],
    [507, { detail: "disk" }, "เกิดข้อผิดพลาดภายในโปรแกรม"],
    [418, {}, "คำขอไม่สำเร็จ (รหัส 418)"],
  ];
  for (const [status, body, expected] of cases) {
    const failure = describeFailure(status, body);
    assert.equal(failure.message, expected, `${status}`);
    assert.doesNotMatch(failure.message, /available|exists|not found/);
  }
});

test("the raw English detail is kept apart for the details disclosure", () => {
  assert.equal(describeFailure(400, { detail: "sell 5 > available 2", code: "insufficient_units" }).detail, "sell 5 > available 2");
  assert.equal(describeFailure(500, null).detail, null);
  assert.equal(describeFailure(500, { detail: { error: "boom" } }).detail, '{"error":"boom"}');
});

test("a 422's findings land on the field named by the last name in loc, in Thai by their type", () => {
  const failure = describeFailure(422, {
    code: "validation_failed",
    detail: [
      { type: "greater_than_equal", loc: ["body", "quantity"], msg: "Input should be greater than or equal to 0" },
      { type: "missing", loc: ["body", "display_name"], msg: "Field required" },
      { type: "string_type", loc: ["body", "custom_fields", "color"], msg: "Input should be a valid string" },
      { type: "float_parsing", loc: ["body", "quantity"], msg: "Input should be a valid number" },
      { type: "something_new", loc: ["body", "notes"], msg: "New rule" },
      { type: "json_invalid", loc: ["body", 12], msg: "JSON decode error" },
    ],
  });
  assert.deepEqual(failure.fields, {
    quantity: "ค่าน้อยเกินไป",
    display_name: "จำเป็นต้องกรอก",
    color: "ต้องเป็นข้อความ",
    notes: "ค่าไม่ถูกต้อง",
  });
  assert.equal(failure.message, CODE_MESSAGES.validation_failed);
  assert.match(failure.detail ?? "", /body\.quantity: Input should be greater than or equal to 0/);
});

test("a 422 from a server that sends no code is still a validation failure", () => {
  const failure = describeFailure(422, { detail: [{ type: "missing", loc: ["body", "order_date"], msg: "Field required" }] });
  assert.equal(failure.code, null);
  assert.equal(failure.message, "ข้อมูลบางช่องไม่ถูกต้อง กรุณาตรวจสอบช่องที่ทำเครื่องหมายไว้");
  assert.deepEqual(failure.fields, { order_date: "จำเป็นต้องกรอก" });
});

test("findingField skips the body marker and list positions", () => {
  const cases: Array<[Array<string | number>, string]> = [
    [["body", "units"], "units"],
    [["body", "items", 3], "items"],
    [["body"], ""],
    [[], ""],
  ];
  for (const [loc, expected] of cases) assert.equal(findingField({ loc, msg: "", type: "" }), expected, loc.join("."));
});

test("a request that never reached the server reads as a lost connection", () => {
  const failure = networkFailure("Failed to fetch");
  assert.equal(failure.status, 0);
  assert.equal(failure.message, "เชื่อมต่อโปรแกรมไม่ได้ กรุณาลองใหม่");
  assert.equal(failure.detail, "Failed to fetch");
});
