// Labels, number formatting and a small DOM builder shared by every view.

const ASSET_TYPES = [
  ["mutual_fund", "กองทุนรวม"], ["thai_equity", "หุ้นไทย"], ["us_equity", "หุ้นสหรัฐฯ"],
  ["sg_equity", "หุ้นสิงคโปร์"], ["thai_bond", "พันธบัตร / หุ้นกู้"], ["cash", "เงินสด / เงินฝาก"],
  ["gold_physical", "ทองคำ"], ["real_estate", "อสังหาริมทรัพย์"], ["crypto", "คริปโต"],
];
const ASSET_TYPE_LABELS = Object.fromEntries(ASSET_TYPES);
const ASSET_TYPE_COLORS = {
  mutual_fund: "#3b82f6", thai_equity: "#8b5cf6", us_equity: "#06b6d4", sg_equity: "#14b8a6",
  thai_bond: "#f59e0b", cash: "#22c55e", gold_physical: "#eab308", real_estate: "#f97316", crypto: "#ec4899",
};
const CURRENCIES = ["THB", "USD", "EUR", "GBP", "JPY", "CNY", "HKD", "SGD", "AUD"];
const GOLD_KINDS = [["bar", "ทองคำแท่ง"], ["ornament", "ทองรูปพรรณ"]];
const BOND_TYPES = [["government", "พันธบัตรรัฐบาล"], ["savings", "พันธบัตรออมทรัพย์"], ["corporate", "หุ้นกู้เอกชน"], ["perpetual", "หุ้นกู้ด้อยสิทธิ (ไม่มีกำหนดไถ่ถอน)"]];
const TRADE_STATES = [["executed", "สำเร็จแล้ว (ปรับยอดทันที)"], ["ordered", "ส่งคำสั่งแล้ว (ยังไม่ปรับยอด)"], ["settled", "ชำระราคาแล้ว (ไม่ปรับยอด)"]];
const TRANSACTION_TYPES = { buy: "ซื้อ", sell: "ขาย", swap_out: "สลับออก", swap_in: "สลับเข้า", dividend: "เงินปันผล" };
const STATE_LABELS = { executed: "สำเร็จ", ordered: "ส่งคำสั่ง", settled: "ชำระแล้ว" };
const PRICE_SOURCES = {
  identity: "เงินสด", manual: "กำหนดเอง", manual_cost_basis: "ราคาทุน", yahoo_finance: "Yahoo Finance",
  sec_api: "ก.ล.ต.", thai_gold_assoc: "สมาคมค้าทองคำ", unknown: "ไม่ทราบ",
};

const moneyFormat = new Intl.NumberFormat("th-TH", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const quantityFormat = new Intl.NumberFormat("th-TH", { minimumFractionDigits: 0, maximumFractionDigits: 4 });

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

function money(value) {
  return isNumber(value) ? moneyFormat.format(value) : "–";
}

function quantity(value) {
  return isNumber(value) ? quantityFormat.format(value) : "–";
}

function signedMoney(value) {
  if (!isNumber(value)) return "–";
  return (value > 0 ? "+" : "") + moneyFormat.format(value);
}

// "+฿1,234.00" / "-฿1,234.00": the sign goes before the currency mark.
function signedBaht(value) {
  if (!isNumber(value)) return "–";
  const sign = value > 0 ? "+" : value < 0 ? "-" : "";
  return `${sign}฿${moneyFormat.format(Math.abs(value))}`;
}

function percent(value) {
  if (!isNumber(value)) return "–";
  return (value > 0 ? "+" : "") + moneyFormat.format(value) + "%";
}

function gainClass(value) {
  if (!isNumber(value) || value === 0) return "";
  return value > 0 ? "gain" : "loss";
}

function todayIso() {
  const now = new Date();
  const pad = (number) => String(number).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function clockTime(date) {
  return date.toLocaleTimeString("th-TH", { hour: "2-digit", minute: "2-digit" });
}

// element("td", {class: "num"}, "1.00") — attributes starting with "on" are not supported on
// purpose: listeners are attached with addEventListener where the element is used.
function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === "dataset") Object.assign(node.dataset, value);
    else if (value === true) node.setAttribute(name, "");
    else node.setAttribute(name, String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function option(value, label, selected) {
  return element("option", { value, selected: selected === value }, label);
}

function byId(id) {
  return document.getElementById(id);
}
