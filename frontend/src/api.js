// Talking to the local Nuvra server: one fetch wrapper that sends JSON with the right
// Content-Type on every change, and turns the server's `detail` (a text, a list of field
// errors or an object) into one readable Thai message.

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const FIELD_LABELS = {
  asset_type: "ประเภทสินทรัพย์", symbol: "สัญลักษณ์", display_name: "ชื่อที่แสดง", quantity: "จำนวน",
  avg_cost_native: "ต้นทุนเฉลี่ย", native_ccy: "สกุลเงิน", proj_id: "รหัสกองทุน", fund_class_name: "ชนิดหน่วยลงทุน",
  face_value: "มูลค่าที่ตราไว้", coupon_rate: "อัตราดอกเบี้ยหน้าตั๋ว", maturity_date: "วันครบกำหนด",
  coupon_frequency: "จำนวนงวดดอกเบี้ยต่อปี", bond_type: "ชนิดตราสาร", issuer: "ผู้ออก", gold_kind: "ชนิดทอง",
  interest_rate_pct: "อัตราดอกเบี้ย", current_price_native_override: "ราคาประเมิน", notes: "บันทึก",
  order_date: "วันที่ทำรายการ", units: "จำนวนหน่วย", amount_native: "จำนวนเงิน", nav_used: "ราคาต่อหน่วย",
  fees_native: "ค่าธรรมเนียม", state: "สถานะ", confirmation_no: "เลขที่ยืนยัน", from_holding_id: "สินทรัพย์ต้นทาง",
  to_holding_id: "สินทรัพย์ปลายทาง", from_units: "จำนวนหน่วยที่สลับออก", to_units: "จำนวนหน่วยที่ได้รับ",
  nav_from: "ราคาต้นทาง", nav_to: "ราคาปลายทาง", backup_dir: "โฟลเดอร์สำรองข้อมูล",
  backup_retention_days: "จำนวนวันที่เก็บ",
};

// Common validator messages in Thai; anything else is shown as the server wrote it.
const MESSAGE_RULES = [
  [/^Field required$/, () => "จำเป็นต้องกรอก"],
  [/^Input should be greater than or equal to (.+)$/, (m) => `ต้องไม่น้อยกว่า ${m[1]}`],
  [/^Input should be greater than (.+)$/, (m) => `ต้องมากกว่า ${m[1]}`],
  [/^Input should be less than or equal to (.+)$/, (m) => `ต้องไม่เกิน ${m[1]}`],
  [/^Input should be a valid number/, () => "ต้องเป็นตัวเลข"],
  [/^Input should be a valid integer/, () => "ต้องเป็นจำนวนเต็ม"],
  [/^Input should be a valid date/, () => "ต้องเป็นวันที่ (ปปปป-ดด-วว)"],
  [/^Input should be (.+)$/, (m) => `ต้องเป็น ${m[1]}`],
  [/^String should have at most (\d+) characters?$/, (m) => `ยาวได้ไม่เกิน ${m[1]} ตัวอักษร`],
  [/^JSON decode error$/, () => "ข้อมูลที่ส่งไม่ใช่ JSON ที่ถูกต้อง"],
  [/^sell (\S+) > available (\S+)$/, (m) => `ขาย ${units(m[1])} หน่วย มากกว่าที่มีอยู่ (${units(m[2])} หน่วย)`],
  [/^from_units (\S+) > available (\S+)$/, (m) => `สลับออก ${units(m[1])} หน่วย มากกว่าที่มีอยู่ (${units(m[2])} หน่วย)`],
  [/^holding already exists: (\S+) \(id=(\d+)\)$/, (m) => `มีรายการนี้อยู่แล้ว: ${m[1]} (รหัส ${m[2]})`],
  [/^holding (\d+) not found$/, () => "ไม่พบรายการนี้ (อาจถูกลบไปแล้ว)"],
  [/^symbol is required$/, () => "กรุณากรอกสัญลักษณ์"],
  [/^from and to must differ$/, () => "ต้นทางและปลายทางต้องเป็นคนละรายการ"],
  [/^cross-currency swap requires explicit to_units$/, () => "สลับข้ามสกุลเงิน ต้องระบุจำนวนหน่วยที่ได้รับ"],
  [/^couldn't resolve NAVs/, () => "หาราคาต่อหน่วยไม่ได้ กรุณาระบุราคาต้นทาง ราคาปลายทาง และจำนวนหน่วยที่ได้รับ"],
  [/^cannot determine units to sell/, () => "ไม่ทราบจำนวนหน่วยที่ขาย กรุณาระบุจำนวนหน่วย หรือจำนวนเงินพร้อมราคาต่อหน่วย"],
  [/^mutual_fund requires proj_id/, () => "กองทุนรวมต้องเลือกกองทุนจากการค้นหา"],
  [/^mutual_fund requires fund_class_name/, () => "กองทุนรวมต้องระบุชนิดหน่วยลงทุน"],
  [/^proj_id (\S+) not in fund_master/, (m) => `ไม่พบกองทุน ${m[1]} ในทะเบียนกองทุน ลองค้นหาใหม่`],
  [/^internal server error$/, () => "เกิดข้อผิดพลาดภายในโปรแกรม"],
];

// Numbers inside server messages ("160000.0") shown with separators.
function units(text) {
  const number = Number(text);
  return Number.isFinite(number) ? number.toLocaleString("th-TH", { maximumFractionDigits: 6 }) : text;
}

function thaiMessage(text) {
  for (const [pattern, render] of MESSAGE_RULES) {
    const match = pattern.exec(text);
    if (match) return render(match);
  }
  return text.replace(/Couldn't connect to server/, "เชื่อมต่อแหล่งข้อมูลไม่ได้ (ออฟไลน์หรือบริการขัดข้อง)");
}

function fieldErrorText(item) {
  const location = Array.isArray(item.loc) ? item.loc.filter((part) => part !== "body") : [];
  const field = location.length ? String(location[location.length - 1]) : "";
  const label = FIELD_LABELS[field] || field;
  const message = thaiMessage(String(item.msg ?? ""));
  return label ? `${label}: ${message}` : message;
}

// `detail` may be a text, a list of {loc, msg} field errors (422) or an object with `error`.
function describeDetail(detail, status) {
  if (detail == null) return `คำขอไม่สำเร็จ (รหัส ${status})`;
  if (typeof detail === "string") return thaiMessage(detail);
  if (Array.isArray(detail)) return detail.map((item) => (typeof item === "object" ? fieldErrorText(item) : String(item))).join("\n");
  if (typeof detail === "object") {
    if (typeof detail.error === "string") return thaiMessage(detail.error);
    if (typeof detail.message === "string") return thaiMessage(detail.message);
    return JSON.stringify(detail);
  }
  return String(detail);
}

async function request(method, path, body) {
  const options = { method, headers: { Accept: "application/json" } };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (error) {
    throw new ApiError(0, "เชื่อมต่อโปรแกรมไม่ได้ กรุณาลองใหม่");
  }
  if (response.status === 204) return null;
  const text = await response.text();
  let payload = null;
  try {
    payload = text ? JSON.parse(text) : null;
  } catch (error) {
    payload = null;
  }
  if (!response.ok) {
    throw new ApiError(response.status, describeDetail(payload && payload.detail, response.status));
  }
  return payload;
}

const api = {
  get: (path) => request("GET", path),
  post: (path, body) => request("POST", path, body ?? {}),
  put: (path, body) => request("PUT", path, body ?? {}),
  patch: (path, body) => request("PATCH", path, body ?? {}),
  remove: (path) => request("DELETE", path),
};

function query(params) {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined && value !== null && value !== "") search.set(key, String(value));
  }
  const text = search.toString();
  return text ? `?${text}` : "";
}
