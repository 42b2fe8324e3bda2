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
