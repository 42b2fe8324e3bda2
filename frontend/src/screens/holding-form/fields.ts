// Contract: which fields each asset type asks for, how they are read, and the symbol the
// page makes up for cash and gold (which have no market symbol): "CASH-1", "GOLD-2", the
// next number not yet used by a holding of that type, as the server does for property.
import type { FieldKind } from "../../components/formValues.ts";

export const SEARCHABLE = new Set(["mutual_fund", "thai_equity", "us_equity", "sg_equity", "crypto"]);
export const GENERATED_SYMBOL_PREFIX: Record<string, string> = { cash: "CASH", gold_physical: "GOLD" };

// Every type except these asks the user for a symbol.
export function asksForSymbol(type: string): boolean {
  return type !== "real_estate" && !(type in GENERATED_SYMBOL_PREFIX);
}

export function generatedSymbol(type: string, existing: readonly { asset_type: string; symbol: string }[]): string | null {
  const prefix = GENERATED_SYMBOL_PREFIX[type];
  if (!prefix) return null;
  let largest = 0;
  for (const holding of existing) {
    if (holding.asset_type !== type) continue;
    const match = new RegExp(`^${prefix}-(\\d+)$`).exec(holding.symbol);
    if (match) largest = Math.max(largest, Number(match[1]));
  }
  return `${prefix}-${largest + 1}`;
}

const COMMON: Record<string, FieldKind> = {
  display_name: "text",
  quantity: "number",
  avg_cost_native: "number",
  native_ccy: "choice",
  notes: "text",
};

const BY_TYPE: Record<string, Record<string, FieldKind>> = {
  mutual_fund: { proj_id: "text", fund_class_name: "text" },
  thai_bond: {
    bond_type: "choice",
    issuer: "text",
    face_value: "number",
    coupon_rate: "number",
    coupon_frequency: "integer",
    maturity_date: "date",
    current_price_native_override: "number",
  },
  cash: { interest_rate_pct: "number" },
  gold_physical: { gold_kind: "choice" },
  real_estate: {
    occupancy_status: "choice",
    rent_monthly_gross: "number",
    rent_monthly_net: "number",
    current_price_native_override: "number",
  },
};

// The fields of a type, in the order of the request body.
export function fieldKinds(type: string, creating: boolean): Record<string, FieldKind> {
  const kinds: Record<string, FieldKind> = { ...COMMON, ...(BY_TYPE[type] ?? {}) };
  if (creating && asksForSymbol(type)) kinds.symbol = "text";
  // Set once at creation; the server refuses to change them later.
  if (!creating) delete kinds.proj_id;
  return kinds;
}

export const TYPE_WORDING: Record<string, { quantity: string; cost: string; currency: string; search?: string }> = {
  cash: { quantity: "จำนวนเงิน", cost: "ต้นทุนต่อหน่วย (เงินสดใช้ 1)", currency: "THB" },
  gold_physical: { quantity: "น้ำหนัก (บาททองคำ)", cost: "ต้นทุนต่อบาททองคำ", currency: "THB" },
  real_estate: { quantity: "จำนวน (ปกติ 1)", cost: "ราคาที่ซื้อ", currency: "THB" },
  mutual_fund: { quantity: "จำนวนหน่วย", cost: "ต้นทุนเฉลี่ยต่อหน่วย", currency: "THB", search: "ค้นหากองทุน" },
  thai_equity: { quantity: "จำนวนหุ้น", cost: "ต้นทุนเฉลี่ยต่อหุ้น", currency: "THB", search: "ค้นหาหุ้น" },
  us_equity: { quantity: "จำนวนหุ้น", cost: "ต้นทุนเฉลี่ยต่อหุ้น", currency: "USD", search: "ค้นหาหุ้น" },
  sg_equity: { quantity: "จำนวนหุ้น", cost: "ต้นทุนเฉลี่ยต่อหุ้น", currency: "SGD", search: "ค้นหาหุ้น" },
  crypto: { quantity: "จำนวนเหรียญ", cost: "ต้นทุนเฉลี่ยต่อเหรียญ", currency: "USD", search: "ค้นหาเหรียญ" },
  thai_bond: { quantity: "จำนวนหน่วย", cost: "ต้นทุนต่อหน่วย", currency: "THB" },
};

// A new cash holding costs 1 per unit and a property counts as 1.
export const TYPE_DEFAULTS: Record<string, Record<string, string>> = {
  cash: { avg_cost_native: "1" },
  real_estate: { quantity: "1" },
};
