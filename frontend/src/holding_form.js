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
