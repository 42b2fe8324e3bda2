// Contract: pure number formatting for every screen, in Thai locale with Latin digits.
// Missing values (null, undefined, NaN) always render as the dash "–", never as 0.

export const DASH = "–";

export function isNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

const formats = new Map<string, Intl.NumberFormat>();

function fixed(minimum: number, maximum: number): Intl.NumberFormat {
  const key = `${minimum}:${maximum}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat("th-TH", { minimumFractionDigits: minimum, maximumFractionDigits: maximum });
    formats.set(key, format);
  }
  return format;
}

// A value that rounds to zero at the shown precision prints without a sign ("0.00", not "-0.00").
function withoutNegativeZero(value: number, digits: number): number {
  return Math.abs(value) < 0.5 * 10 ** -digits ? 0 : value;
}

export function decimal(value: number | null | undefined, digits = 2): string {
  if (!isNumber(value)) return DASH;
  return fixed(digits, digits).format(withoutNegativeZero(value, digits));
}

export const money = (value: number | null | undefined): string => decimal(value, 2);

// THB with separators: "฿1,234.50"; the sign goes before the currency mark.
export function baht(value: number | null | undefined): string {
  if (!isNumber(value)) return DASH;
  const shown = withoutNegativeZero(value, 2);
  return `${shown < 0 ? "-" : ""}฿${fixed(2, 2).format(Math.abs(shown))}`;
}

export function signedBaht(value: number | null | undefined): string {
  if (!isNumber(value)) return DASH;
  const shown = withoutNegativeZero(value, 2);
  return `${shown > 0 ? "+" : shown < 0 ? "-" : ""}฿${fixed(2, 2).format(Math.abs(shown))}`;
}

export function signedMoney(value: number | null | undefined, digits = 2): string {
  if (!isNumber(value)) return DASH;
  const shown = withoutNegativeZero(value, digits);
  return (shown > 0 ? "+" : "") + fixed(digits, digits).format(shown);
}

// "+1.25%" / "-3.00%" / "0.00%".
export function percent(value: number | null | undefined, digits = 2): string {
  if (!isNumber(value)) return DASH;
  return `${signedMoney(value, digits)}%`;
}

// A share of a whole, never signed: "12.50%".
export function share(value: number | null | undefined, digits = 1): string {
  if (!isNumber(value)) return DASH;
  return `${decimal(value, digits)}%`;
}

// Fund NAV per unit, always four decimals.
export const nav = (value: number | null | undefined): string => decimal(value, 4);

// Bond coupon rates, three decimals: "2.875%".
export function coupon(value: number | null | undefined): string {
  return isNumber(value) ? `${decimal(value, 3)}%` : DASH;
}

// Units, shares, coins: up to four decimals, none when whole.
export function quantity(value: number | null | undefined): string {
  if (!isNumber(value)) return DASH;
  return fixed(0, 4).format(withoutNegativeZero(value, 4));
}

// "gain" / "loss" / "" for colouring a signed amount.
export function gainClass(value: number | null | undefined): string {
  if (!isNumber(value) || value === 0) return "";
  return value > 0 ? "gain" : "loss";
}

// A typed amount as a number, or null when empty or not a number. Accepts "1,234.5".
export function parseAmount(text: string): number | null {
  const cleaned = text.replace(/[,\s฿]/g, "");
  if (cleaned === "") return null;
  const value = Number(cleaned);
  return Number.isFinite(value) ? value : null;
}
