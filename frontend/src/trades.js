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
