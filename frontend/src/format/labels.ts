// Thai names for the server's enumerations, shared by every screen.

export const ASSET_TYPES = [
  ["mutual_fund", "กองทุนรวม"],
  ["thai_equity", "หุ้นไทย"],
  ["us_equity", "หุ้นสหรัฐฯ"],
  ["sg_equity", "หุ้นสิงคโปร์"],
  ["thai_bond", "พันธบัตร / หุ้นกู้"],
  ["cash", "เงินสด / เงินฝาก"],
  ["gold_physical", "ทองคำ"],
  ["real_estate", "อสังหาริมทรัพย์"],
  ["crypto", "คริปโต"],
] as const;

export type AssetType = (typeof ASSET_TYPES)[number][0];

export const ASSET_TYPE_LABELS: Record<string, string> = Object.fromEntries(ASSET_TYPES);

export function assetTypeLabel(type: string): string {
  return ASSET_TYPE_LABELS[type] ?? type;
}

// Colours chosen to stay apart in both themes and for the common colour-vision deficiencies.
export const ASSET_TYPE_COLORS: Record<string, string> = {
  mutual_fund: "#3b82f6",
  thai_equity: "#8b5cf6",
  us_equity: "#06b6d4",
  sg_equity: "#14b8a6",
  thai_bond: "#f59e0b",
  cash: "#22c55e",
  gold_physical: "#eab308",
  real_estate: "#f97316",
  crypto: "#ec4899",
};

export const CURRENCIES = ["THB", "USD", "EUR", "GBP", "JPY", "CNY", "HKD", "SGD", "AUD"] as const;

export const GOLD_KINDS = [
  ["bar", "ทองคำแท่ง"],
  ["ornament", "ทองรูปพรรณ"],
] as const;

export const BOND_TYPES = [
  ["government", "พันธบัตรรัฐบาล"],
  ["savings", "พันธบัตรออมทรัพย์"],
  ["corporate", "หุ้นกู้เอกชน"],
  ["perpetual", "หุ้นกู้ด้อยสิทธิ (ไม่มีกำหนดไถ่ถอน)"],
] as const;

export const OCCUPANCY_STATUSES = [
  ["rented", "ปล่อยเช่า"],
  ["self_occupied", "อยู่เอง"],
  ["vacant", "ว่าง"],
] as const;

export const TRADE_STATES = [
  ["executed", "สำเร็จแล้ว (ปรับยอดทันที)"],
  ["ordered", "ส่งคำสั่งแล้ว (ยังไม่ปรับยอด)"],
  ["settled", "ชำระราคาแล้ว (ไม่ปรับยอด)"],
] as const;

export const TRANSACTION_TYPES: Record<string, string> = {
  buy: "ซื้อ",
  sell: "ขาย",
  swap_out: "สลับออก",
  swap_in: "สลับเข้า",
  dividend: "เงินปันผล",
};

export const STATE_LABELS: Record<string, string> = { executed: "สำเร็จ", ordered: "ส่งคำสั่ง", settled: "ชำระแล้ว" };

export const PRICE_SOURCES: Record<string, string> = {
  identity: "เงินสด",
  manual: "กำหนดเอง",
  manual_cost_basis: "ราคาทุน",
  yahoo_finance: "Yahoo Finance",
  sec_api: "ก.ล.ต.",
  thai_gold_assoc: "สมาคมค้าทองคำ",
  unknown: "ไม่ทราบ",
};

export function priceSourceLabel(source: string | null | undefined): string {
  if (!source) return "–";
  return PRICE_SOURCES[source] ?? source;
}

// Field names of request bodies as the forms label them; used where a finding names a field
// that has no input on screen.
export const FIELD_LABELS: Record<string, string> = {
  asset_type: "ประเภทสินทรัพย์",
  symbol: "สัญลักษณ์",
  display_name: "ชื่อที่แสดง",
  quantity: "จำนวน",
  avg_cost_native: "ต้นทุนเฉลี่ย",
  native_ccy: "สกุลเงิน",
  proj_id: "รหัสกองทุน",
  fund_class_name: "ชนิดหน่วยลงทุน",
  face_value: "มูลค่าที่ตราไว้",
  coupon_rate: "อัตราดอกเบี้ยหน้าตั๋ว",
  maturity_date: "วันครบกำหนด",
  coupon_frequency: "จำนวนงวดดอกเบี้ยต่อปี",
  bond_type: "ชนิดตราสาร",
  issuer: "ผู้ออก",
  gold_kind: "ชนิดทอง",
  interest_rate_pct: "อัตราดอกเบี้ย",
  rent_monthly_gross: "ค่าเช่าต่อเดือน",
  rent_monthly_net: "ค่าเช่าสุทธิต่อเดือน",
  occupancy_status: "การใช้ประโยชน์",
  current_price_native_override: "ราคาประเมิน",
  notes: "บันทึก",
  order_date: "วันที่ทำรายการ",
  units: "จำนวนหน่วย",
  amount_native: "จำนวนเงิน",
  nav_used: "ราคาต่อหน่วย",
  fees_native: "ค่าธรรมเนียม",
  state: "สถานะ",
  confirmation_no: "เลขที่ยืนยัน",
  from_holding_id: "สินทรัพย์ต้นทาง",
  to_holding_id: "สินทรัพย์ปลายทาง",
  from_units: "จำนวนหน่วยที่สลับออก",
  to_units: "จำนวนหน่วยที่ได้รับ",
  nav_from: "ราคาต้นทาง",
  nav_to: "ราคาปลายทาง",
  backup_dir: "โฟลเดอร์สำรองข้อมูล",
  backup_retention_days: "จำนวนวันที่เก็บ",
};
