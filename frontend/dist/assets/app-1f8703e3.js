(() => {
"use strict";
// ---- api.js ----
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
// ---- format.js ----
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
// ---- dialogs.js ----
// Dialog plumbing shared by the forms: opening and closing, the error line inside a form,
// the confirmation prompt, the toast, and reading typed values out of form fields.

function openDialog(dialog) {
  const error = dialog.querySelector(".form-error");
  if (error) error.hidden = true;
  if (!dialog.open) dialog.showModal();
}

function closeDialog(dialog) {
  if (dialog.open) dialog.close();
}

function showFormError(form, message) {
  const line = form.querySelector(".form-error");
  line.textContent = message;
  line.hidden = !message;
}

// Runs `work` with the form's submit button disabled, and shows a failure inside the form.
async function submitting(form, work) {
  const button = form.querySelector("button[type=submit]");
  showFormError(form, "");
  button.disabled = true;
  try {
    await work();
  } catch (error) {
    showFormError(form, error.message || String(error));
  } finally {
    button.disabled = false;
  }
}

let toastTimer = null;
function toast(message, kind = "ok") {
  const box = byId("toast");
  box.textContent = message;
  box.className = `toast ${kind}`;
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { box.hidden = true; }, kind === "error" ? 7000 : 3500);
}

function confirmAction(title, text, confirmLabel = "ยืนยัน") {
  const dialog = byId("confirm-dialog");
  byId("confirm-title").textContent = title;
  byId("confirm-text").textContent = text;
  byId("confirm-ok").textContent = confirmLabel;
  dialog.returnValue = "";
  dialog.showModal();
  return new Promise((resolve) => {
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "ok"), { once: true });
  });
}

// Field readers: a blank field is `null`, so callers can tell "not given" from zero.
function fieldText(form, name) {
  const value = form.elements[name].value.trim();
  return value === "" ? null : value;
}

function fieldNumber(form, name) {
  // A number field holding text it cannot read (say "1,000") reports an empty value; that
  // must not pass as "not given".
  if (form.elements[name].validity && form.elements[name].validity.badInput) {
    throw new Error(`${FIELD_LABELS[name] || name}: ต้องเป็นตัวเลข (ไม่ต้องใส่จุลภาค)`);
  }
  const text = fieldText(form, name);
  if (text === null) return null;
  const number = Number(text);
  if (!Number.isFinite(number)) throw new Error(`${FIELD_LABELS[name] || name}: ต้องเป็นตัวเลข`);
  return number;
}

function setField(form, name, value) {
  form.elements[name].value = value === null || value === undefined ? "" : String(value);
}

// Only the fields that were filled in, so the server's own defaults apply to the rest.
function filledOnly(values) {
  return Object.fromEntries(Object.entries(values).filter(([, value]) => value !== null));
}

function wireCloseButtons() {
  for (const button of document.querySelectorAll("dialog [data-close]")) {
    button.addEventListener("click", () => closeDialog(button.closest("dialog")));
  }
}
// ---- dashboard.js ----
// The dashboard views: summary cards, allocation by asset type, the holdings table and the
// gold prices, all drawn from the portfolio payload ({summary, holdings}) and the gold feed.

const portfolio = { payload: null, loading: false, refreshing: false, pending: null };

// A reload asked for while one runs is not dropped: after a write the page must show the
// new state, so the latest request runs once the current one is done.
async function loadPortfolio(options = {}) {
  if (portfolio.loading) {
    portfolio.pending = { fresh: Boolean(options.fresh || (portfolio.pending && portfolio.pending.fresh)), quiet: Boolean(options.quiet) };
    return;
  }
  portfolio.loading = true;
  await fetchPortfolio(options);
  portfolio.loading = false;
  const next = portfolio.pending;
  portfolio.pending = null;
  if (next) await loadPortfolio(next);
}

async function fetchPortfolio({ fresh = false, quiet = false }) {
  portfolio.refreshing = fresh;
  const button = byId("refresh-prices");
  const stamp = byId("loaded-at");
  button.disabled = true;
  if (!quiet) {
    stamp.textContent = "กำลังโหลด…";
    renderNotice();
  }
  try {
    portfolio.payload = await api.get(`/api/portfolio/summary${fresh ? "?fresh=true" : ""}`);
    renderPortfolio();
    stamp.textContent = `ข้อมูล ณ ${clockTime(new Date())}`;
  } catch (error) {
    stamp.textContent = "";
    if (!quiet || !portfolio.payload) showNotice(`โหลดข้อมูลพอร์ตไม่ได้: ${error.message}`, "error");
    portfolio.refreshing = false;
    button.disabled = false;
    return;
  }
  portfolio.refreshing = false;
  button.disabled = false;
  renderNotice();
}

function holdingsList() {
  return (portfolio.payload && portfolio.payload.holdings) || [];
}

function findHolding(id) {
  return holdingsList().find((holding) => holding.id === id) || null;
}

function renderPortfolio() {
  renderSummaryCards(portfolio.payload.summary || {});
  renderAllocation(portfolio.payload.summary || {});
  renderHoldings(holdingsList());
}

function showNotice(text, kind) {
  const box = byId("notice");
  box.textContent = text;
  box.className = `notice ${kind}`;
  box.hidden = !text;
}

// The payload says nothing about its own age; what it does say is which holdings failed to
// get a price (`error`) and which carry a remembered price (`price_stale`).
function renderNotice() {
  if (portfolio.refreshing) return showNotice("กำลังดึงราคาล่าสุด อาจใช้เวลาสักครู่…", "info");
  const holdings = holdingsList();
  const failed = holdings.filter((holding) => holding.error);
  const stale = holdings.filter((holding) => holding.price_stale && !holding.error);
  const parts = [];
  if (failed.length) parts.push(`ดึงราคาไม่ได้ ${failed.length} รายการ (${failed.map((h) => h.symbol).join(", ")}) มูลค่ารวมยังไม่นับรายการเหล่านี้`);
  if (stale.length) parts.push(`${stale.length} รายการใช้ราคาล่าสุดที่เคยดึงได้ (ราคาอาจไม่เป็นปัจจุบัน)`);
  showNotice(parts.join(" · "), failed.length ? "warn" : "info");
}

function summaryCard(title, value, detail, valueClass = "") {
  return element("div", { class: "card" },
    element("div", { class: "card-title" }, title),
    element("div", { class: `card-value ${valueClass}` }, value),
    detail ? element("div", { class: "card-detail" }, detail) : null);
}

function renderSummaryCards(summary) {
  const gain = summary.total_unrealized_pl_thb;
  const cards = [
    summaryCard("มูลค่าตลาดรวม", `฿${money(summary.total_market_value_thb)}`, "มูลค่าสินทรัพย์ที่ถือ (บาท)"),
    summaryCard("ต้นทุนรวม", `฿${money(summary.total_cost_thb)}`, "ต้นทุนเฉลี่ย × จำนวน"),
    summaryCard("กำไร/ขาดทุนที่ยังไม่รับรู้", signedBaht(gain), percent(summary.total_unrealized_pl_pct), gainClass(gain)),
    summaryCard("ความมั่งคั่งสุทธิ", `฿${money(summary.net_worth_thb)}`,
      `สินทรัพย์ ฿${money(summary.total_assets_thb)} − หนี้สิน ฿${money(summary.total_liabilities_thb)}`),
  ];
  const cashflow = summary.cashflow;
  if (cashflow && isNumber(cashflow.income_monthly_thb)) {
    cards.push(summaryCard("รายรับต่อเดือน (ประมาณ)", `฿${money(cashflow.income_monthly_thb)}`,
      `สุทธิหลังรายจ่าย ${signedBaht(cashflow.net_monthly_thb)}`));
  }
  byId("summary-cards").replaceChildren(...cards);
}

function renderAllocation(summary) {
  const buckets = Object.entries(summary.by_asset_type || {}).filter(([, bucket]) => bucket.count > 0);
  buckets.sort((a, b) => (b[1].market_value_thb || 0) - (a[1].market_value_thb || 0));
  const bar = byId("allocation-bar");
  bar.replaceChildren(...buckets.filter(([, bucket]) => bucket.pct_of_portfolio > 0).map(([type, bucket]) =>
    element("span", {
      class: "segment",
      style: `width:${bucket.pct_of_portfolio.toFixed(3)}%;background:${ASSET_TYPE_COLORS[type] || "#94a3b8"}`,
      title: `${ASSET_TYPE_LABELS[type] || type} ${money(bucket.pct_of_portfolio)}%`,
    })));
  if (!buckets.length) {
    byId("allocation").replaceChildren(element("p", { class: "empty" }, "ยังไม่มีข้อมูล"));
    return;
  }
  const unpriced = countUnpricedByType();
  const rows = buckets.map(([type, bucket]) => element("tr", {},
    element("td", {}, element("span", { class: "dot", style: `background:${ASSET_TYPE_COLORS[type] || "#94a3b8"}` }),
      ASSET_TYPE_LABELS[type] || type,
      unpriced[type] ? element("span", { class: "tag warn" }, `ไม่มีราคา ${unpriced[type]}`) : null),
    element("td", { class: "num" }, bucket.count),
    element("td", { class: "num" }, money(bucket.market_value_thb)),
    element("td", { class: "num" }, `${money(bucket.pct_of_portfolio)}%`),
    // A type whose every holding lacks a price would show its whole cost as a loss.
    unpriced[type] === bucket.count ? element("td", { class: "num muted" }, "–")
      : element("td", { class: `num ${gainClass(bucket.pl_thb)}` }, signedMoney(bucket.pl_thb))));
  byId("allocation").replaceChildren(element("table", { class: "allocation" },
    element("thead", {}, element("tr", {}, element("th", {}, "ประเภท"), element("th", { class: "num" }, "รายการ"),
      element("th", { class: "num" }, "มูลค่า (บาท)"), element("th", { class: "num" }, "สัดส่วน"),
      element("th", { class: "num" }, "กำไร/ขาดทุน"))),
    element("tbody", {}, rows)));
}

function countUnpricedByType() {
  const counts = {};
  for (const holding of holdingsList()) {
    if (holding.error) counts[holding.asset_type] = (counts[holding.asset_type] || 0) + 1;
  }
  return counts;
}

function holdingNameCell(holding) {
  return element("td", { class: "name" },
    element("button", { class: "link strong", type: "button", dataset: { action: "detail", id: holding.id } }, holding.display_name),
    element("div", { class: "muted small" }, holding.symbol,
      holding.price_stale ? element("span", { class: "tag" }, "ราคาเก่า") : null),
    holding.error ? element("div", { class: "error-text small" }, `ดึงราคาไม่ได้: ${thaiMessage(holding.error)}`) : null);
}

function holdingPriceCell(holding) {
  const source = PRICE_SOURCES[holding.price_source] || holding.price_source || "";
  return element("td", { class: "num" },
    isNumber(holding.current_price_native) ? `${money(holding.current_price_native)} ${holding.native_ccy}` : "–",
    element("div", { class: "muted small" }, source));
}

function holdingGainCell(holding) {
  const gain = holding.unrealized_pl_thb;
  return element("td", { class: `num ${gainClass(gain)}` }, signedMoney(gain),
    element("div", { class: "small" }, percent(holding.unrealized_pl_pct)));
}

function holdingRow(holding) {
  return element("tr", { class: holding.error ? "has-error" : "" },
    holdingNameCell(holding),
    element("td", { class: "nowrap" }, ASSET_TYPE_LABELS[holding.asset_type] || holding.asset_type),
    element("td", { class: "num" }, quantity(holding.quantity)),
    holdingPriceCell(holding),
    element("td", { class: "num strong" }, money(holding.market_value_thb)),
    element("td", { class: "num" }, money(holding.cost_total_thb)),
    holdingGainCell(holding),
    element("td", { class: "row-actions" },
      element("button", { class: "small-button", type: "button", dataset: { action: "buy", id: holding.id } }, "ซื้อ"),
      element("button", { class: "small-button secondary", type: "button", dataset: { action: "sell", id: holding.id } }, "ขาย"),
      element("button", { class: "small-button secondary", type: "button", dataset: { action: "detail", id: holding.id } }, "รายละเอียด")));
}

function renderHoldings(holdings) {
  byId("holdings-body").replaceChildren(...holdings.map(holdingRow));
  byId("holdings-empty").hidden = holdings.length > 0;
  byId("holdings-body").closest(".table-wrap").hidden = holdings.length === 0;
  byId("holdings-count").textContent = holdings.length ? `${holdings.length} รายการ` : "";
}

async function loadGold() {
  const box = byId("gold");
  box.replaceChildren(element("p", { class: "muted" }, "กำลังโหลด…"));
  try {
    const prices = await api.get("/api/portfolio/gold-prices");
    box.replaceChildren(prices.error ? goldError(prices.error) : goldTable(prices));
  } catch (error) {
    box.replaceChildren(goldError(error.message));
  }
}

function goldError(message) {
  return element("p", { class: "error-text" }, `ดึงราคาทองไม่ได้: ${thaiMessage(message)}`);
}

function goldTable(prices) {
  const row = (label, buy, sell) => element("tr", {}, element("td", {}, label),
    element("td", { class: "num" }, money(buy)), element("td", { class: "num" }, money(sell)));
  return element("div", {},
    element("table", { class: "gold" },
      element("thead", {}, element("tr", {}, element("th", {}, "บาทละ"), element("th", { class: "num" }, "รับซื้อ"),
        element("th", { class: "num" }, "ขายออก"))),
      element("tbody", {}, row("ทองคำแท่ง 96.5%", prices.bar_buy, prices.bar_sell),
        row("ทองรูปพรรณ 96.5%", prices.ornament_buy, prices.ornament_sell))),
    prices.updated ? element("p", { class: "muted small" }, `ประกาศ: ${prices.updated}`) : null);
}
// ---- holding_form.js ----
// The add / edit holding dialog: which fields each asset type uses, the fund and ticker
// search that fills the symbol, and the request bodies (POST for new, PATCH of changes only).

const NUMBER_FIELDS = ["quantity", "avg_cost_native", "interest_rate_pct", "face_value", "coupon_rate",
  "coupon_frequency", "current_price_native_override"];
const TEXT_FIELDS = ["symbol", "display_name", "proj_id", "fund_class_name", "native_ccy", "gold_kind",
  "bond_type", "issuer", "maturity_date", "notes"];
// Set once at creation; the server refuses to change them later.
const CREATE_ONLY_FIELDS = ["asset_type", "symbol", "proj_id"];

const TYPE_WORDING = {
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

const holdingForm = { editing: null, searchTimer: null, searchSerial: 0, results: [] };

function setUpHoldingForm() {
  const form = byId("holding-form");
  form.elements.asset_type.replaceChildren(...ASSET_TYPES.map(([value, label]) => option(value, label)));
  form.elements.native_ccy.replaceChildren(...CURRENCIES.map((code) => option(code, code)));
  form.elements.gold_kind.replaceChildren(...GOLD_KINDS.map(([value, label]) => option(value, label)));
  form.elements.bond_type.append(...BOND_TYPES.map(([value, label]) => option(value, label)));
  form.elements.asset_type.addEventListener("change", () => {
    const wording = TYPE_WORDING[form.elements.asset_type.value];
    if (!holdingForm.editing) applyTypeDefaults(form, wording);
    clearSearch();
    applyAssetType(form);
  });
  byId("search-input").addEventListener("input", scheduleSearch);
  byId("search-results").addEventListener("click", pickSearchResult);
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    submitting(form, saveHolding);
  });
}

// A new cash holding costs 1 per unit and a property counts as 1; a default the page filled
// in is taken back when the type changes, a value the user typed is kept.
const TYPE_DEFAULTS = { cash: { avg_cost_native: "1" }, real_estate: { quantity: "1" } };

function applyTypeDefaults(form, wording) {
  if (wording) form.elements.native_ccy.value = wording.currency;
  const defaults = TYPE_DEFAULTS[form.elements.asset_type.value] || {};
  for (const name of ["quantity", "avg_cost_native"]) {
    const input = form.elements[name];
    if (input.dataset.defaulted === "true" && input.value === input.dataset.defaultValue) input.value = "";
    input.dataset.defaulted = "false";
    if (defaults[name] && input.value === "") {
      input.value = defaults[name];
      input.dataset.defaulted = "true";
      input.dataset.defaultValue = defaults[name];
    }
  }
}

function applyAssetType(form) {
  const type = form.elements.asset_type.value;
  for (const label of form.querySelectorAll("[data-show]")) {
    label.hidden = !label.dataset.show.split(" ").includes(type) || (label.classList.contains("search-field") && holdingForm.editing);
  }
  for (const label of form.querySelectorAll("[data-hide]")) label.hidden = label.dataset.hide.split(" ").includes(type);
  const wording = TYPE_WORDING[type] || TYPE_WORDING.thai_bond;
  byId("quantity-label").textContent = wording.quantity;
  byId("cost-label").textContent = wording.cost;
  byId("search-label").textContent = wording.search || "ค้นหา";
}

function fieldShown(form, name) {
  const label = form.elements[name].closest("label");
  return !label || !label.hidden;
}

function openHoldingForm(holding) {
  const form = byId("holding-form");
  form.reset();
  clearSearch();
  holdingForm.editing = holding;
  byId("holding-title").textContent = holding ? `แก้ไข ${holding.display_name}` : "เพิ่มสินทรัพย์";
  for (const name of CREATE_ONLY_FIELDS) form.elements[name].disabled = Boolean(holding);
  if (holding) {
    form.elements.asset_type.value = holding.asset_type;
    for (const name of [...TEXT_FIELDS, ...NUMBER_FIELDS]) setField(form, name, holding[name]);
    setField(form, "symbol_re", holding.symbol);
  } else {
    form.elements.asset_type.value = "cash";
    applyTypeDefaults(form, TYPE_WORDING.cash);
  }
  applyAssetType(form);
  openDialog(byId("holding-dialog"));
  form.elements[holding ? "display_name" : "asset_type"].focus();
}

function readHoldingFields(form) {
  const values = {};
  for (const name of TEXT_FIELDS) if (fieldShown(form, name)) values[name] = fieldText(form, name);
  for (const name of NUMBER_FIELDS) if (fieldShown(form, name)) values[name] = fieldNumber(form, name);
  if (values.coupon_frequency !== null && values.coupon_frequency !== undefined && !Number.isInteger(values.coupon_frequency)) {
    throw new Error("จ่ายดอกเบี้ยปีละ (งวด): ต้องเป็นจำนวนเต็ม 1–12");
  }
  if (!values.display_name) throw new Error("กรุณากรอกชื่อที่แสดง");
  return values;
}

async function saveHolding() {
  const form = byId("holding-form");
  const values = readHoldingFields(form);
  if (holdingForm.editing) {
    await updateHolding(holdingForm.editing, values);
  } else {
    values.asset_type = form.elements.asset_type.value;
    const created = await api.post("/api/portfolio/holdings", filledOnly(values));
    toast(`เพิ่ม ${created.display_name} แล้ว`);
  }
  closeDialog(byId("holding-dialog"));
  await loadPortfolio();
}

// Only what changed is sent; a cleared optional field is sent as null so the server clears it.
async function updateHolding(holding, values) {
  for (const name of ["quantity", "avg_cost_native"]) {
    if (values[name] === null) throw new Error(`${FIELD_LABELS[name]}: จำเป็นต้องกรอก`);
  }
  const changes = {};
  for (const name of Object.keys(values)) {
    if (CREATE_ONLY_FIELDS.includes(name)) continue;
    const before = holding[name] === undefined ? null : holding[name];
    if (values[name] !== before) changes[name] = values[name];
  }
  if (!Object.keys(changes).length) return;
  await api.patch(`/api/portfolio/holdings/${holding.id}`, changes);
  toast("บันทึกการแก้ไขแล้ว");
}

// ---- fund and ticker search ----

function clearSearch() {
  byId("search-input").value = "";
  byId("search-results").replaceChildren();
  byId("search-results").hidden = true;
  byId("search-hint").textContent = "";
}

function scheduleSearch() {
  clearTimeout(holdingForm.searchTimer);
  holdingForm.searchTimer = setTimeout(runSearch, 300);
}

function searchPath(type, text) {
  if (type === "mutual_fund") return `/api/portfolio/fund-search${query({ q: text, limit: 15 })}`;
  if (type === "crypto") return `/api/portfolio/crypto-search${query({ q: text, limit: 12 })}`;
  return `/api/portfolio/stock-search${query({ q: text, limit: 12 })}`;
}

async function runSearch() {
  const type = byId("holding-form").elements.asset_type.value;
  const text = byId("search-input").value.trim();
  const list = byId("search-results");
  const hint = byId("search-hint");
  if (text.length < 2) return clearResults(list, hint);
  const serial = ++holdingForm.searchSerial;
  hint.textContent = "กำลังค้นหา…";
  try {
    const answer = await api.get(searchPath(type, text));
    if (serial !== holdingForm.searchSerial) return;
    const results = answer.results || [];
    list.replaceChildren(...results.map((result, index) => searchResultItem(type, result, index)));
    list.hidden = results.length === 0;
    holdingForm.results = results;
    hint.textContent = results.length ? "" : noResultText(type, answer);
  } catch (error) {
    if (serial === holdingForm.searchSerial) hint.textContent = `ค้นหาไม่ได้: ${error.message}`;
  }
}

function clearResults(list, hint) {
  list.replaceChildren();
  list.hidden = true;
  hint.textContent = "";
}

function noResultText(type, answer) {
  if (type === "mutual_fund" && answer.seeding) return "กำลังโหลดทะเบียนกองทุน ลองใหม่อีกครั้งในอีกสักครู่";
  if (type === "mutual_fund") return "ไม่พบกองทุน (ทะเบียนกองทุนอาจยังไม่ได้โหลด)";
  return "ไม่พบผลลัพธ์ กรอกสัญลักษณ์เองได้ เช่น PTT.BK หรือ AAPL";
}

function searchResultItem(type, result, index) {
  const title = type === "mutual_fund" ? (result.fund_class_name || result.proj_abbr_name) : result.symbol;
  const detail = type === "mutual_fund"
    ? [result.proj_name_th || result.proj_name_en, result.comp_name_en].filter(Boolean).join(" · ")
    : [result.name, result.exchange].filter(Boolean).join(" · ");
  return element("li", {}, element("button", { type: "button", dataset: { index } },
    element("strong", {}, title), " ", element("span", { class: "muted small" }, detail)));
}

function pickSearchResult(event) {
  const button = event.target.closest("button[data-index]");
  if (!button) return;
  const form = byId("holding-form");
  const result = holdingForm.results[Number(button.dataset.index)];
  if (form.elements.asset_type.value === "mutual_fund") {
    setField(form, "proj_id", result.proj_id);
    setField(form, "fund_class_name", result.fund_class_name || result.proj_abbr_name);
    setField(form, "symbol", result.fund_class_name || result.proj_abbr_name);
    setField(form, "display_name", result.proj_name_th || result.proj_name_en || result.proj_abbr_name);
  } else {
    setField(form, "symbol", result.symbol);
    setField(form, "display_name", result.name || result.symbol);
  }
  clearSearch();
}
// ---- trades.js ----
// Buy, sell and swap dialogs, the holding detail dialog with its transaction list, and delete.

const trade = { holding: null, side: "buy" };

function setUpTradeDialogs() {
  const tradeForm = byId("trade-form");
  tradeForm.elements.state.replaceChildren(...TRADE_STATES.map(([value, label]) => option(value, label)));
  tradeForm.addEventListener("submit", (event) => {
    event.preventDefault();
    submitting(tradeForm, saveTrade);
  });
  const swapForm = byId("swap-form");
  swapForm.addEventListener("submit", (event) => {
    event.preventDefault();
    submitting(swapForm, saveSwap);
  });
  byId("detail-dialog").querySelector(".detail-actions").addEventListener("click", (event) => {
    const button = event.target.closest("button[data-action]");
    if (button && trade.holding) runHoldingAction(button.dataset.action, trade.holding);
  });
}

function runHoldingAction(action, holding) {
  if (action === "detail") return openHoldingDetail(holding);
  closeDialog(byId("detail-dialog"));
  if (action === "buy" || action === "sell") return openTradeForm(holding, action);
  if (action === "swap") return openSwapForm(holding);
  if (action === "edit") return openHoldingForm(holding);
  if (action === "delete") return deleteHolding(holding);
}

function openTradeForm(holding, side) {
  trade.holding = holding;
  trade.side = side;
  const form = byId("trade-form");
  form.reset();
  form.elements.order_date.value = todayIso();
  form.elements.state.value = "executed";
  const buying = side === "buy";
  byId("trade-title").textContent = buying ? `ซื้อเพิ่ม: ${holding.display_name}` : `ขาย: ${holding.display_name}`;
  byId("trade-subtitle").textContent =
    `${holding.symbol} · ถืออยู่ ${quantity(holding.quantity)} หน่วย · ต้นทุนเฉลี่ย ${money(holding.avg_cost_native)} ${holding.native_ccy}`;
  byId("trade-amount-label").textContent = buying ? `จำนวนเงินที่จ่าย (${holding.native_ccy})` : `จำนวนเงินที่ได้รับ (${holding.native_ccy})`;
  byId("trade-submit").textContent = buying ? "บันทึกการซื้อ" : "บันทึกการขาย";
  openDialog(byId("trade-dialog"));
  form.elements.units.focus();
}

async function saveTrade() {
  const form = byId("trade-form");
  const body = filledOnly({
    order_date: fieldText(form, "order_date"),
    units: fieldNumber(form, "units"),
    amount_native: fieldNumber(form, "amount_native"),
    nav_used: fieldNumber(form, "nav_used"),
    fees_native: fieldNumber(form, "fees_native"),
    state: form.elements.state.value,
    confirmation_no: fieldText(form, "confirmation_no"),
    notes: fieldText(form, "notes"),
  });
  if (!body.order_date) throw new Error("กรุณาเลือกวันที่ทำรายการ");
  if (body.units === undefined && body.amount_native === undefined) throw new Error("กรุณากรอกจำนวนหน่วยหรือจำนวนเงิน");
  const row = await api.post(`/api/portfolio/holdings/${trade.holding.id}/${trade.side}`, body);
  closeDialog(byId("trade-dialog"));
  const verb = trade.side === "buy" ? "ซื้อ" : "ขาย";
  if (row.state === "ordered" && body.state !== "ordered") {
    toast(`บันทึกการ${verb}เป็น “ส่งคำสั่ง” เพราะยังไม่ทราบราคาหรือจำนวน ยอดถือครองจึงยังไม่เปลี่ยน`, "warn");
  } else {
    toast(`บันทึกการ${verb} ${quantity(Math.abs(row.units))} หน่วยแล้ว`);
  }
  await loadPortfolio();
}

function openSwapForm(holding) {
  trade.holding = holding;
  const form = byId("swap-form");
  form.reset();
  const targets = holdingsList().filter((other) => other.id !== holding.id);
  if (!targets.length) {
    toast("ต้องมีสินทรัพย์อย่างน้อยสองรายการจึงจะสลับได้", "warn");
    return;
  }
  form.elements.to_holding_id.replaceChildren(...targets.map((other) =>
    option(String(other.id), `${other.display_name} (${other.symbol}, ${other.native_ccy})`)));
  const preferred = targets.find((other) => other.asset_type === holding.asset_type);
  if (preferred) form.elements.to_holding_id.value = String(preferred.id);
  form.elements.order_date.value = todayIso();
  byId("swap-subtitle").textContent = `จาก ${holding.display_name} (${holding.symbol}) · ถืออยู่ ${quantity(holding.quantity)} หน่วย`;
  openDialog(byId("swap-dialog"));
  form.elements.from_units.focus();
}

async function saveSwap() {
  const form = byId("swap-form");
  const body = filledOnly({
    from_holding_id: trade.holding.id,
    to_holding_id: Number(form.elements.to_holding_id.value),
    order_date: fieldText(form, "order_date"),
    from_units: fieldNumber(form, "from_units"),
    to_units: fieldNumber(form, "to_units"),
    nav_from: fieldNumber(form, "nav_from"),
    nav_to: fieldNumber(form, "nav_to"),
    notes: fieldText(form, "notes"),
  });
  if (body.from_units === undefined) throw new Error("กรุณากรอกจำนวนหน่วยที่สลับออก");
  const result = await api.post("/api/portfolio/swap", body);
  closeDialog(byId("swap-dialog"));
  toast(`สลับแล้ว: ออก ${quantity(Math.abs(result.out.units))} หน่วย เข้า ${quantity(result.in.units)} หน่วย`);
  await loadPortfolio();
}

async function deleteHolding(holding) {
  const confirmed = await confirmAction("ลบสินทรัพย์",
    `ลบ “${holding.display_name}” (${holding.symbol}) และรายการซื้อขายทั้งหมดของรายการนี้? ย้อนกลับไม่ได้`, "ลบ");
  if (!confirmed) return;
  try {
    await api.remove(`/api/portfolio/holdings/${holding.id}`);
    toast(`ลบ ${holding.display_name} แล้ว`);
    await loadPortfolio();
  } catch (error) {
    toast(`ลบไม่สำเร็จ: ${error.message}`, "error");
  }
}

// ---- details and transactions ----

function detailFacts(holding) {
  const facts = [
    ["ประเภท", ASSET_TYPE_LABELS[holding.asset_type] || holding.asset_type],
    ["จำนวน", quantity(holding.quantity)],
    ["ต้นทุนเฉลี่ย", `${money(holding.avg_cost_native)} ${holding.native_ccy}`],
    ["ราคาปัจจุบัน", isNumber(holding.current_price_native) ? `${money(holding.current_price_native)} ${holding.native_ccy}` : "–"],
    ["มูลค่า (บาท)", money(holding.market_value_thb)],
    ["กำไร/ขาดทุน", `${signedMoney(holding.unrealized_pl_thb)} (${percent(holding.unrealized_pl_pct)})`],
    ["ปันผล/ดอกเบี้ยสะสม", money(holding.cumulative_distributions_thb)],
    ["ผลตอบแทนรวม", `${signedMoney(holding.total_return_thb)} (${percent(holding.total_return_pct)})`],
  ];
  if (holding.asset_type === "thai_bond") {
    facts.push(["ดอกเบี้ยหน้าตั๋ว", isNumber(holding.coupon_rate) ? `${money(holding.coupon_rate)}%` : "–"],
      ["ครบกำหนด", holding.maturity_date || "–"]);
  }
  if (holding.asset_type === "cash") facts.push(["ดอกเบี้ยต่อปี", isNumber(holding.interest_rate_pct) ? `${money(holding.interest_rate_pct)}%` : "–"]);
  if (holding.notes) facts.push(["บันทึก", holding.notes]);
  return facts.flatMap(([term, value]) => [element("dt", {}, term), element("dd", {}, value)]);
}

async function openHoldingDetail(holding) {
  trade.holding = holding;
  byId("detail-title").textContent = holding.display_name;
  byId("detail-subtitle").textContent = holding.error ? `${holding.symbol} · ดึงราคาไม่ได้: ${thaiMessage(holding.error)}` : holding.symbol;
  byId("detail-facts").replaceChildren(...detailFacts(holding));
  byId("transactions-body").replaceChildren(element("tr", {}, element("td", { colspan: 8, class: "muted" }, "กำลังโหลด…")));
  byId("transactions-empty").hidden = true;
  openDialog(byId("detail-dialog"));
  try {
    const answer = await api.get(`/api/portfolio/transactions${query({ holding_id: holding.id, limit: 200 })}`);
    renderTransactions(answer.transactions || []);
  } catch (error) {
    byId("transactions-body").replaceChildren(element("tr", {},
      element("td", { colspan: 8, class: "error-text" }, `โหลดรายการไม่ได้: ${error.message}`)));
  }
}

function renderTransactions(rows) {
  byId("transactions-body").replaceChildren(...rows.map((row) => element("tr", {},
    element("td", {}, row.order_date || "–"),
    element("td", {}, TRANSACTION_TYPES[row.type] || row.type),
    element("td", {}, STATE_LABELS[row.state] || row.state),
    element("td", { class: `num ${gainClass(row.units)}` }, isNumber(row.units) ? (row.units > 0 ? "+" : "") + quantity(row.units) : "–"),
    element("td", { class: "num" }, money(row.nav_used)),
    element("td", { class: `num ${gainClass(row.amount_native)}` }, signedMoney(row.amount_native)),
    element("td", { class: "num" }, money(row.fees_native)),
    element("td", { class: "small" }, [row.confirmation_no, row.notes].filter(Boolean).join(" · ")))));
  byId("transactions-empty").hidden = rows.length > 0;
}
// ---- settings.js ----
// Backup settings: the folder and how many days of backups to keep.
// The window's native bridge can only show a save dialog, not a folder chooser, so the
// folder is typed in; the server checks that it exists.

async function loadSettings() {
  const form = byId("settings-form");
  try {
    const settings = await api.get("/api/portfolio/app-settings");
    setField(form, "backup_dir", settings.backup_dir);
    setField(form, "backup_retention_days", settings.backup_retention_days);
  } catch (error) {
    settingsStatus(`โหลดการตั้งค่าไม่ได้: ${error.message}`, "error-text");
  }
}

function settingsStatus(text, className = "") {
  const status = byId("settings-status");
  status.textContent = text;
  status.className = `small ${className}`;
}

async function saveSettings(event) {
  event.preventDefault();
  const form = byId("settings-form");
  const button = form.querySelector("button[type=submit]");
  button.disabled = true;
  settingsStatus("");
  try {
    const days = fieldNumber(form, "backup_retention_days");
    if (days !== null && (!Number.isInteger(days) || days < 1 || days > 365)) throw new Error("จำนวนวันต้องเป็นจำนวนเต็ม 1–365");
    const body = { backup_dir: form.elements.backup_dir.value.trim() };
    if (days !== null) body.backup_retention_days = days;
    const saved = await api.put("/api/portfolio/app-settings", body);
    setField(form, "backup_dir", saved.backup_dir);
    setField(form, "backup_retention_days", saved.backup_retention_days);
    settingsStatus("บันทึกแล้ว", "gain");
  } catch (error) {
    settingsStatus(error.message, "error-text");
  } finally {
    button.disabled = false;
  }
}

function setUpSettings() {
  byId("settings-form").addEventListener("submit", saveSettings);
}
// ---- footer.js ----
// The footer: program version, the update check and the download link. Outward links go to
// the system browser through the window's bridge; in an ordinary browser they open normally.

async function loadVersion() {
  try {
    const info = await api.get("/api/system/version");
    byId("version").textContent = `Nuvra เวอร์ชัน ${info.version}`;
  } catch (error) {
    byId("version").textContent = "Nuvra";
  }
}

async function checkForUpdate() {
  const status = byId("update-status");
  const button = byId("check-update");
  button.disabled = true;
  status.textContent = "กำลังตรวจสอบอัปเดต…";
  try {
    showUpdate(await api.get("/api/system/update-check"));
  } catch (error) {
    status.textContent = `ตรวจสอบอัปเดตไม่ได้: ${error.message}`;
  } finally {
    button.disabled = false;
  }
}

function showUpdate(answer) {
  const status = byId("update-status");
  const link = byId("download-link");
  link.hidden = true;
  if (answer.error) {
    status.textContent = answer.error;
    return;
  }
  if (!answer.update_available) {
    status.textContent = `ใช้เวอร์ชันล่าสุดแล้ว (${answer.current})`;
    return;
  }
  status.textContent = `มีเวอร์ชันใหม่ ${answer.latest}${answer.released_at ? ` (${answer.released_at})` : ""}`;
  if (answer.download_url) {
    link.href = answer.download_url;
    link.hidden = false;
  }
  if (answer.force_update) showForcedUpdate(answer);
}

// A forced update blocks the page: the dialog cannot be dismissed with Escape.
function showForcedUpdate(answer) {
  const dialog = byId("update-dialog");
  byId("update-dialog-text").textContent = `เวอร์ชันที่ใช้อยู่ (${answer.current}) ไม่รองรับแล้ว กรุณาติดตั้งเวอร์ชัน ${answer.latest}`;
  byId("update-dialog-notes").textContent = answer.notes || "";
  const download = byId("update-dialog-download");
  download.hidden = !answer.download_url;
  download.dataset.url = answer.download_url || "";
  if (!dialog.open) dialog.showModal();
}

function setUpFooter() {
  byId("check-update").addEventListener("click", checkForUpdate);
  const download = byId("update-dialog-download");
  download.addEventListener("click", () => openOutside(download.dataset.url));
  byId("update-dialog").addEventListener("cancel", (event) => event.preventDefault());
}

function openOutside(url) {
  if (window.nuvra) {
    window.nuvra.open_external_url(url).then((opened) => {
      if (!opened) toast(`เปิดลิงก์ไม่ได้: ${url}`, "error");
    });
  } else {
    window.open(url, "_blank", "noopener");
  }
}

// Every link that leaves this origin goes to the system browser when the bridge is there.
function routeOutwardLinks() {
  document.addEventListener("click", (event) => {
    const link = event.target.closest("a[href^='http']");
    if (!link || new URL(link.href).origin === location.origin) return;
    event.preventDefault();
    openOutside(link.href);
  });
}
// ---- main.js ----
// Start-up: wire the controls, then load the portfolio, gold prices, settings and version.

const QUIET_RELOAD_MS = 5 * 60 * 1000;

function wireHoldingActions() {
  byId("holdings-body").addEventListener("click", (event) => {
    const button = event.target.closest("button[data-action]");
    if (!button) return;
    const holding = findHolding(Number(button.dataset.id));
    if (holding) runHoldingAction(button.dataset.action, holding);
  });
}

function start() {
  wireCloseButtons();
  setUpHoldingForm();
  setUpTradeDialogs();
  setUpSettings();
  setUpFooter();
  routeOutwardLinks();
  wireHoldingActions();
  byId("add-holding").addEventListener("click", () => openHoldingForm(null));
  byId("refresh-prices").addEventListener("click", () => loadPortfolio({ fresh: true }));
  byId("gold-reload").addEventListener("click", loadGold);

  loadPortfolio();
  loadGold();
  loadSettings();
  loadVersion();
  checkForUpdate();
  // The server refreshes stale prices in the background; pick the result up now and then.
  setInterval(() => {
    if (!document.querySelector("dialog[open]")) loadPortfolio({ quiet: true });
  }, QUIET_RELOAD_MS);
}

start();
})();
