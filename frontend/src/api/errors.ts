// Contract: turns a refused request into what the user reads. The server names each refusal
// with a stable `code`; the Thai text comes from that code, or from the HTTP status when the
// code is absent or unknown. The server's own English `detail` is kept apart (`detail`) and
// shown only behind "รายละเอียด". A 422's findings become one Thai message per field, keyed
// by the last part of `loc` (the field's name in the request body).

export interface Finding {
  loc: Array<string | number>;
  msg: string;
  type: string;
}

export interface Failure {
  status: number;
  code: string | null;
  message: string;
  // The server's untranslated text, for "รายละเอียด"; null when it sent none.
  detail: string | null;
  // Field name → Thai message, from a 422's findings.
  fields: Record<string, string>;
}

export const CODE_MESSAGES: Record<string, string> = {
  validation_failed: "ข้อมูลบางช่องไม่ถูกต้อง กรุณาตรวจสอบช่องที่ทำเครื่องหมายไว้",
  not_found: "ไม่พบสิ่งที่ขอ",
  method_not_allowed: "คำขอนี้ใช้ไม่ได้กับรายการนี้",
  holding_not_found: "ไม่พบสินทรัพย์นี้ (อาจถูกลบไปแล้ว)",
  holding_exists: "มีสินทรัพย์ประเภทนี้ที่ใช้สัญลักษณ์เดียวกันอยู่แล้ว",
  fund_proj_id_required: "กองทุนรวมต้องระบุรหัสกองทุน เลือกจากการค้นหาหรือกรอกเอง",
  fund_not_in_register: "ไม่พบรหัสกองทุนนี้ในทะเบียนกองทุน ลองค้นหาอีกครั้งเมื่อโหลดทะเบียนเสร็จ",
  fund_class_required: "กองทุนรวมต้องระบุชนิดหน่วยลงทุน",
  symbol_required: "กรุณากรอกสัญลักษณ์",
  swap_same_holding: "ต้นทางและปลายทางต้องเป็นคนละรายการ",
  insufficient_units: "จำนวนหน่วยมากกว่าที่ถืออยู่",
  sell_units_unknown: "ไม่ทราบจำนวนหน่วยที่ขาย กรุณาระบุจำนวนหน่วย หรือจำนวนเงินพร้อมราคาต่อหน่วย",
  swap_nav_unresolved: "หาราคาต่อหน่วยไม่ได้ กรุณาระบุราคาต้นทาง ราคาปลายทาง และจำนวนหน่วยที่ได้รับ",
  swap_cross_currency_units: "สลับข้ามสกุลเงิน ต้องระบุจำนวนหน่วยที่ได้รับ",
  folder_not_found: "ไม่พบโฟลเดอร์นี้ กรุณาเลือกโฟลเดอร์ที่มีอยู่แล้ว",
  invalid_retention_days: "จำนวนวันที่เก็บต้องเป็นจำนวนเต็ม 1–365",
  invalid_data_source: "แหล่งข้อมูลไม่ถูกต้อง",
  not_a_backup: "ไฟล์นี้ไม่ใช่ไฟล์สำรองข้อมูลของ Nuvra",
  backup_from_newer_version: "ไฟล์สำรองนี้มาจาก Nuvra รุ่นที่ใหม่กว่า กรุณาอัปเดตโปรแกรมก่อน",
  host_not_allowed: "โปรแกรมปฏิเสธคำขอจากที่อยู่นี้",
  origin_forbidden: "โปรแกรมปฏิเสธคำขอจากหน้าเว็บอื่น",
  body_too_large: "ข้อมูลที่ส่งมีขนาดใหญ่เกินไป",
  body_unreadable: "อ่านข้อมูลที่ส่งมาไม่ครบ กรุณาลองใหม่",
  disk_full: "พื้นที่ดิสก์เต็ม ยังไม่ได้บันทึกข้อมูล กรุณาเพิ่มพื้นที่แล้วลองใหม่",
  trade_not_finite: "ตัวเลขของรายการนี้ใหญ่หรือเล็กเกินกว่าจะคำนวณได้ ยังไม่ได้บันทึก",
  value_not_finite: "ตัวเลขที่คำนวณได้ไม่ถูกต้อง ยังไม่ได้บันทึก",
  transfer_not_found: "ไม่พบรายการโอนนี้",
  transfer_voided: "รายการโอนนี้ถูกยกเลิกแล้ว",
  classification_inbound_only: "แยกประเภทเงินได้เฉพาะรายการโอนเข้าเท่านั้น",
  earned_date_inbound_only: "วันที่ได้รับเงินได้ใช้กับรายการโอนเข้าเท่านั้น",
  earned_date_null: "ต้องระบุวันที่ได้รับเงินได้",
  principal_over_pool: "เงินต้นที่นำกลับเกินยอดเงินต้นที่ส่งออกไป",
  split_negative: "ยอดแยกประเภทต้องไม่ติดลบ",
  bot_rate_missing: "ไม่พบอัตราแลกเปลี่ยนของธนาคารแห่งประเทศไทย กรุณาระบุยอดเงินบาท",
  database_unavailable: "เปิดฐานข้อมูลไม่ได้ชั่วคราว กรุณาลองใหม่",
  internal_error: "เกิดข้อผิดพลาดภายในโปรแกรม",
  days_out_of_range: "จำนวนวันของประวัติจำลองต้องอยู่ระหว่าง 0 ถึง 3,650 วัน",
  pre_seed_copy_failed: "สำรองฐานข้อมูลก่อนสร้างประวัติจำลองไม่ได้ จึงยังไม่ได้เปลี่ยนแปลงข้อมูลใด ๆ",
  contract_settled: "สัญญานี้ชำระครบทุกงวดแล้ว ไม่มีงวดให้บันทึก",
  period_already_paid: "งวดนี้บันทึกการชำระไปแล้ว",
  not_next_period: "งวดนี้ไม่ใช่งวดถัดไปที่ต้องชำระ กรุณาโหลดหน้าใหม่",
  no_payment_to_undo: "ยังไม่มีการชำระให้ยกเลิก",
  invalid_period: "เดือนที่ระบุไม่ถูกต้อง",
  backup_damaged: "ไฟล์สำรองเสียหาย อ่านข้อมูลไม่ได้ ข้อมูลเดิมยังอยู่ครบ",
  backup_payload_too_large: "ข้อมูลในไฟล์สำรองใหญ่เกิน 4 GiB เมื่อคลายการบีบอัด จึงกู้คืนไม่ได้ ข้อมูลเดิมยังอยู่ครบ",
  backup_upload_too_large: "ไฟล์ที่อัปโหลดใหญ่เกิน 2 GiB จึงกู้คืนไม่ได้ ข้อมูลเดิมยังอยู่ครบ",
  backup_pin_required: "กรุณาใส่ PIN (ไฟล์สำรองที่เข้ารหัสต้องใช้ PIN เพื่อกู้คืน)",
  backup_key_derivation_failed: "สร้างกุญแจเข้ารหัสจาก PIN นี้ไม่ได้ กรุณาลองใหม่",
  backup_decrypt_failed: "ถอดรหัสไฟล์สำรองไม่สำเร็จ PIN ผิด หรือไฟล์เสียหาย ข้อมูลเดิมยังอยู่ครบ",
  backup_unknown_payload: "ถอดรหัสได้ แต่ไม่รู้จักรูปแบบข้อมูลข้างใน ข้อมูลเดิมยังอยู่ครบ",
  backup_zip_without_db: "ไฟล์สำรองนี้ไม่มีฐานข้อมูลอยู่ข้างใน ข้อมูลเดิมยังอยู่ครบ",
  backup_file_missing: "ไม่พบไฟล์สำรองที่เลือก",
  backup_invalid_filename: "ชื่อไฟล์สำรองไม่ถูกต้อง",
  backup_not_found: "ไม่พบไฟล์สำรองนี้ในโฟลเดอร์สำรองข้อมูล (อาจถูกลบไปแล้ว)",
  backup_no_target: "ยังไม่ได้เลือกที่บันทึกไฟล์",
  backup_folder_missing: "ไม่พบโฟลเดอร์ปลายทาง กรุณาเลือกโฟลเดอร์ที่มีอยู่แล้ว",
  backup_folder_not_writable: "เขียนไฟล์ลงโฟลเดอร์ปลายทางไม่ได้ กรุณาตรวจสอบสิทธิ์ของโฟลเดอร์",
  reset_confirm_mismatch: "คำยืนยันไม่ตรง จึงยังไม่ได้ลบข้อมูลใด ๆ",
  reset_failed: "ล้างข้อมูลไม่สำเร็จ ข้อมูลยังอยู่ครบ",
  invalid_shelter: "ประเภทสิทธิประโยชน์ทางภาษีไม่ถูกต้อง เลือก LTF, RMF, SSF, TESG, PVD หรือไม่มี",
  invalid_bucket: "กลุ่มต้องเป็น Core หรือ Satellite เท่านั้น",
};

export const STATUS_MESSAGES: Record<number, string> = {
  0: "เชื่อมต่อโปรแกรมไม่ได้ กรุณาลองใหม่",
  400: "คำขอไม่ถูกต้อง",
  403: "โปรแกรมปฏิเสธคำขอนี้",
  404: "ไม่พบสิ่งที่ขอ",
  405: "คำขอนี้ใช้ไม่ได้กับรายการนี้",
  409: "ข้อมูลซ้ำกับที่มีอยู่แล้ว",
  413: "ข้อมูลที่ส่งมีขนาดใหญ่เกินไป",
  422: "ข้อมูลบางช่องไม่ถูกต้อง กรุณาตรวจสอบช่องที่ทำเครื่องหมายไว้",
  429: "มีคำขอมากเกินไป กรุณารอสักครู่",
  500: "เกิดข้อผิดพลาดภายในโปรแกรม",
  502: "แหล่งข้อมูลภายนอกตอบกลับผิดพลาด",
  503: "บริการไม่พร้อมใช้งานชั่วคราว กรุณาลองใหม่",
  504: "แหล่งข้อมูลภายนอกไม่ตอบสนอง",
};

// By the finding's `type`, which is stable; its English `msg` goes to the details.
export const FINDING_MESSAGES: Record<string, string> = {
  missing: "จำเป็นต้องกรอก",
  greater_than_equal: "ค่าน้อยเกินไป",
  greater_than: "ต้องมากกว่าศูนย์หรือค่าต่ำสุดที่กำหนด",
  less_than_equal: "ค่ามากเกินไป",
  less_than: "ค่ามากเกินไป",
  float_parsing: "ต้องเป็นตัวเลข",
  int_parsing: "ต้องเป็นจำนวนเต็ม",
  int_from_float: "ต้องเป็นจำนวนเต็ม",
  bool_parsing: "ต้องเป็น ใช่ หรือ ไม่ใช่",
  date_parsing: "ต้องเป็นวันที่",
  string_type: "ต้องเป็นข้อความ",
  string_too_long: "ข้อความยาวเกินไป",
  literal_error: "ต้องเลือกจากรายการ",
  enum: "ต้องเลือกจากรายการ",
  json_invalid: "ข้อมูลที่ส่งไม่ใช่ JSON ที่ถูกต้อง",
  dict_type: "รูปแบบข้อมูลไม่ถูกต้อง",
  list_type: "รูปแบบข้อมูลไม่ถูกต้อง",
};

const FALLBACK_MESSAGE = "คำขอไม่สำเร็จ";
const FALLBACK_FINDING = "ค่าไม่ถูกต้อง";

function statusMessage(status: number): string {
  if (STATUS_MESSAGES[status]) return STATUS_MESSAGES[status];
  if (status >= 500) return STATUS_MESSAGES[500]!;
  return `${FALLBACK_MESSAGE} (รหัส ${status})`;
}

function isFinding(value: unknown): value is Finding {
  if (typeof value !== "object" || value === null) return false;
  const item = value as Record<string, unknown>;
  return Array.isArray(item.loc) && typeof item.msg === "string";
}

// The body field a finding names: the last part of `loc` that is a name, skipping "body"
// and list positions.
export function findingField(finding: Finding): string {
  for (let index = finding.loc.length - 1; index >= 0; index -= 1) {
    const part = finding.loc[index];
    if (typeof part === "string" && part !== "body") return part;
  }
  return "";
}

function rawDetail(detail: unknown): string | null {
  if (detail == null) return null;
  if (typeof detail === "string") return detail;
  if (Array.isArray(detail)) {
    return detail.map((item) => (isFinding(item) ? `${item.loc.join(".")}: ${item.msg}` : JSON.stringify(item))).join("\n");
  }
  return JSON.stringify(detail);
}

export function describeFailure(status: number, body: unknown): Failure {
  const payload = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  const code = typeof payload.code === "string" && payload.code !== "" ? payload.code : null;
  const detail = payload.detail;
  const fields: Record<string, string> = {};
  if (Array.isArray(detail)) {
    for (const item of detail) {
      if (!isFinding(item)) continue;
      const field = findingField(item);
      if (field && !(field in fields)) fields[field] = FINDING_MESSAGES[item.type] ?? FALLBACK_FINDING;
    }
  }
  const known = code !== null ? CODE_MESSAGES[code] : undefined;
  return { status, code, message: known ?? statusMessage(status), detail: rawDetail(detail), fields };
}

// A failure that never reached the server (offline, refused connection, aborted).
export function networkFailure(reason: string): Failure {
  return { status: 0, code: null, message: STATUS_MESSAGES[0]!, detail: reason || null, fields: {} };
}
