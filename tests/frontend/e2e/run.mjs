// End-to-end tests of the dashboard in Debian's Chromium (through chromium-driver), against
// the real `nuvra serve --port 0` with market data faked on 127.0.0.1.
//
//   node tests/frontend/e2e/run.mjs NUVRA_EXECUTABLE ARTIFACT_DIR
//
// Screenshots of each screen and the measured figures (figures.json) go to ARTIFACT_DIR.
// Exit 77 (skipped) only when chromium or chromium-driver is not installed.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startFakeUpstream } from "./fake_upstream.mjs";
import { startServer } from "./server.mjs";

const CHROMIUM = "/usr/bin/chromium";
const DRIVER = "/usr/bin/chromedriver";
if (!existsSync(CHROMIUM) || !existsSync(DRIVER)) {
  console.log("SKIP: chromium or chromium-driver is not installed (make test-deps installs them)");
  process.exit(77);
}

const [executable, artifactArgument] = process.argv.slice(2);
if (!executable) throw new Error("usage: run.mjs NUVRA_EXECUTABLE ARTIFACT_DIR");
const artifacts = resolve(artifactArgument ?? "build/test-artifacts/frontend");
mkdirSync(artifacts, { recursive: true });

const require = createRequire(import.meta.url);
const { Builder, By, Key, until } = await import("selenium-webdriver");
const chrome = await import("selenium-webdriver/chrome.js");
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

let upstream;
let server;
let driver;
const figures = {};

async function api(method, path, body) {
  const response = await fetch(`${server.base}${path}`, {
    method,
    headers: body ? { "Content-Type": "application/json" } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  return response.status === 204 ? null : response.json();
}

const $ = (css) => driver.wait(until.elementLocated(By.css(css)), 15_000);
const visible = async (css) => driver.wait(until.elementIsVisible(await $(css)), 15_000);
const text = async (css) => (await visible(css)).getText();
const waitFor = (check, message, limit = 15_000) => driver.wait(async () => Boolean(await check()), limit, message);

async function open(hash = "") {
  await driver.get(`${server.base}/${hash}`);
  await $("[data-screen]");
}

async function screenshot(name) {
  writeFileSync(join(artifacts, `${name}.png`), await driver.takeScreenshot(), "base64");
}

// axe-core in the page; only serious and critical findings fail.
async function checkAccessibility(name) {
  await driver.executeScript(axeSource);
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    axe.run(document, { resultTypes: ["violations"] }).then((r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")).slice(0, 3) }))));`);
  writeFileSync(join(artifacts, `axe-${name}.json`), JSON.stringify(result, null, 2));
  const grave = result.filter((violation) => violation.impact === "serious" || violation.impact === "critical");
  assert.deepEqual(grave, [], `${name}: serious or critical accessibility findings`);
}

async function resize(width, height) {
  await driver.manage().window().setRect({ width, height });
}

async function typeInto(css, value) {
  const field = await visible(css);
  await field.clear();
  await field.sendKeys(value);
}

// Opens a row's action menu in the holdings table and picks an action.
async function rowAction(name, action) {
  await open("#/holdings");
  const button = await visible(`button[aria-label="การทำงานของ ${name}"]`);
  await button.click();
  const item = await driver.wait(until.elementLocated(By.xpath(`//ul[@role="menu"]//button[normalize-space()="${action}"]`)), 10_000);
  await item.click();
}

// The browser's downloads land here, never in the user's own folder.
const downloads = mkdtempSync(join(tmpdir(), "nuvra-e2e-downloads-"));

before(async () => {
  upstream = await startFakeUpstream();
  server = await startServer(resolve(executable), upstream.url);
  const options = new chrome.Options()
    .setUserPreferences({ "download.default_directory": downloads, "download.prompt_for_download": false })
    .setChromeBinaryPath(CHROMIUM)
    .addArguments("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--lang=en-US", "--window-size=1280,900");
  driver = await new Builder()
    .forBrowser("chrome")
    .setChromeOptions(options)
    .setChromeService(new chrome.ServiceBuilder(DRIVER))
    .build();
});

after(async () => {
  writeFileSync(join(artifacts, "figures.json"), JSON.stringify(figures, null, 2));
  console.log(`figures: ${JSON.stringify(figures)}`);
  await driver?.quit();
  await server?.stop();
  await upstream?.close();
  rmSync(downloads, { recursive: true, force: true });
});

test("first load shows the empty overview with the shell, gold prices and no outside request", async () => {
  await open();
  assert.equal(await driver.getTitle(), "ภาพรวม — Nuvra");
  await waitFor(async () => (await driver.findElements(By.css("[data-testid=card-market-value]"))).length, "summary cards");
  assert.match(await text("[data-testid=card-market-value]"), /฿0\.00/);
  assert.match(await text("[data-testid=gold-panel]"), /41,000\.00/);
  const outside = await driver.executeScript(
    "return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => !n.startsWith(location.origin))");
  assert.deepEqual(outside, []);
  const font = await driver.executeScript("return document.fonts.check('16px \"Noto Sans Thai\"', 'ภาพรวม')");
  assert.equal(font, true, "the bundled Thai font is used");
  await screenshot("overview-empty");
  await checkAccessibility("overview-empty");
});

test("keyboard-only add of a fund: search with the arrow keys and Enter, save with Enter", async () => {
  await open();
  await (await visible("[data-testid=add-holding]")).sendKeys(Key.ENTER);
  const type = await visible("#field-asset_type");
  await waitFor(async () => (await driver.switchTo().activeElement().getAttribute("id")) === "field-asset_type", "focus in the dialog");
  await type.sendKeys("กองทุนรวม");
  const search = await visible("#search-input");
  await search.sendKeys("NUVT");
  await waitFor(async () => (await driver.findElements(By.css("#search-results li"))).length, "search results");
  await search.sendKeys(Key.ARROW_DOWN, Key.ARROW_UP, Key.ENTER);
  // Enter picked the result and did not submit the form.
  assert.equal(await (await $("#field-proj_id")).getAttribute("value"), "M0099_2560");
  assert.equal((await driver.findElements(By.css("dialog[open]"))).length, 1);
  await typeInto("#field-quantity", "1000");
  await typeInto("#field-avg_cost_native", "10");
  await (await $("#field-avg_cost_native")).sendKeys(Key.ENTER);
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "dialog closes");
  await open("#/holdings");
  await waitFor(async () => (await text("[data-testid=holdings-table]")).includes("NUVTEST-A"), "fund listed");
  assert.match(await text("[data-testid=holdings-table]"), /12\.5000 THB/);
});

test("add a US share through the search", async () => {
  await open("#/holdings");
  await (await visible("[data-testid=add-holding]")).click();
  await (await visible("#field-asset_type")).sendKeys("หุ้นสหรัฐฯ");
  await typeInto("#search-input", "AAP");
  const result = await visible("#search-results li");
  await result.click();
  assert.equal(await (await $("#field-symbol")).getAttribute("value"), "AAPL");
  assert.equal(await (await $("#field-native_ccy")).getAttribute("value"), "USD");
  await typeInto("#field-quantity", "10");
  await typeInto("#field-avg_cost_native", "150");
  await (await $("[data-testid=holding-form] button[type=submit]")).click();
  await waitFor(async () => (await text("[data-testid=holdings-table]")).includes("AAPL"), "share listed");
});

test("buy and sell show the units before saving and change the position", async () => {
  await rowAction("Apple Inc.", "ซื้อเพิ่ม");
  await typeInto("#field-amount_native", "1000");
  await typeInto("#field-nav_used", "200");
  assert.match(await text("[data-testid=units-preview]"), /จะได้รับ 5 หน่วย/);
  await (await $("[data-testid=trade-form] button[type=submit]")).click();
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "buy saved");
  let holdings = (await api("GET", "/api/portfolio/summary")).holdings;
  assert.equal(holdings.find((holding) => holding.symbol === "AAPL").quantity, 15);

  await rowAction("Apple Inc.", "ขาย");
  await typeInto("#field-units", "4");
  assert.match(await text("[data-testid=units-preview]"), /จะขาย 4 หน่วย/);
  await (await $("[data-testid=trade-form] button[type=submit]")).click();
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "sell saved");
  holdings = (await api("GET", "/api/portfolio/summary")).holdings;
  assert.equal(holdings.find((holding) => holding.symbol === "AAPL").quantity, 11);

  await open("#/trades");
  await waitFor(async () => (await text("[data-testid=transactions-table]")).includes("ขาย"), "trades listed");
  const list = await text("[data-testid=transactions-table]");
  assert.match(list, /ซื้อ/);
  assert.match(list, /Apple Inc\./);
  await screenshot("trades");
  await checkAccessibility("trades");
});

const bahtText = (value) =>
  `${value < 0 ? "-" : ""}฿${new Intl.NumberFormat("th-TH", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(Math.abs(value))}`;

test("the overview's totals equal GET /summary", async () => {
  const { summary } = await api("GET", "/api/portfolio/summary");
  await open();
  await waitFor(async () => (await text("[data-testid=card-market-value]")).includes(bahtText(summary.total_market_value_thb)), "market value card");
  assert.match(await text("[data-testid=card-cost]"), new RegExp(bahtText(summary.total_cost_thb).replace(/[.$]/g, "\\$&")));
  assert.match(await text("[data-testid=card-net-worth]"), new RegExp(bahtText(summary.net_worth_thb).replace(/[.$]/g, "\\$&")));
  await screenshot("overview");
  await checkAccessibility("overview");
});

test("an unpriced holding: P/L over the priced ones, 'N รายการไม่มีราคา', no raw English upstream text", async () => {
  await api("POST", "/api/portfolio/holdings", { asset_type: "thai_equity", symbol: "NOPRICE.BK", display_name: "ไม่มีราคา จำกัด", quantity: 100, avg_cost_native: 50 });
  const payload = await api("GET", "/api/portfolio/summary");
  assert.equal(payload.holdings.find((holding) => holding.symbol === "NOPRICE.BK").market_value_thb, null);
  await open();
  await waitFor(async () => (await driver.findElements(By.css("[data-testid=unpriced-count]"))).length, "unpriced count");
  assert.equal(await text("[data-testid=unpriced-count]"), "1 รายการไม่มีราคา");
  const priced = payload.holdings.filter((holding) => holding.market_value_thb !== null);
  const pl = priced.reduce((sum, holding) => sum + holding.market_value_thb - holding.cost_total_thb, 0);
  const card = await text("[data-testid=card-pl]");
  const signed = `${pl > 0 ? "+" : ""}${bahtText(pl)}`;
  assert.ok(card.includes(signed), `P/L card ${card} shows ${signed}`);
  assert.doesNotMatch(card, /-100\.00%/);
  await open("#/holdings");
  const table = await text("[data-testid=holdings-table]");
  assert.match(table, /ไม่มีราคา/);
  assert.doesNotMatch(table, /HTTP|delisted|Not Found/i);
  await screenshot("holdings");
  await checkAccessibility("holdings");
});

test("a 422 is shown at its field, in Thai", async () => {
  await open();
  await (await visible("[data-testid=add-holding]")).click();
  await typeInto("#field-display_name", "เงินฝากผิด");
  await typeInto("#field-quantity", "-5");
  await (await $("[data-testid=holding-form] button[type=submit]")).click();
  const error = await visible("[data-field=quantity] .field-error");
  assert.equal(await error.getText(), "ค่าน้อยเกินไป");
  assert.equal(await (await $("#field-quantity")).getAttribute("aria-invalid"), "true");
  assert.doesNotMatch(await text("dialog[open]"), /Input should/);
  await screenshot("add-dialog-422");
  await checkAccessibility("add-dialog");
  await (await $("dialog[open]")).sendKeys(Key.ESCAPE);
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "Esc closes the dialog");
});

test("dark mode follows the switch and survives a reload", async () => {
  await open();
  await (await visible("[data-testid=theme-switch]")).click();
  assert.equal(await driver.executeScript("return document.documentElement.dataset.theme"), "dark");
  await driver.navigate().refresh();
  await $("[data-screen]");
  assert.equal(await driver.executeScript("return document.documentElement.dataset.theme"), "dark");
  const background = await driver.executeScript("return getComputedStyle(document.documentElement).backgroundColor");
  assert.equal(background, "rgb(15, 23, 42)");
  await screenshot("overview-dark");
  await checkAccessibility("overview-dark");
  await open("#/settings");
  await screenshot("settings-dark");
  await checkAccessibility("settings-dark");
  await (await visible("[data-testid=theme-switch]")).click();
});

test("at 960×640 the holdings table fits and every row's menu is reachable", async () => {
  await resize(960, 640);
  try {
    await open("#/holdings");
    await $("[data-testid=holdings-table] tbody tr");
    const overflow = await driver.executeScript("return document.documentElement.scrollWidth - document.documentElement.clientWidth");
    assert.ok(overflow <= 0, `page scrolls sideways by ${overflow}px`);
    const clipped = await driver.executeScript(`
      const wrap = document.querySelector('[data-testid=holdings-table]');
      return wrap.scrollWidth - wrap.clientWidth;`);
    assert.ok(clipped <= 0, `table clipped by ${clipped}px`);
    for (const button of await driver.findElements(By.css(".row-menu-button"))) {
      const rect = await button.getRect();
      assert.ok(rect.x + rect.width <= 960, "row menu inside the window");
    }
    await screenshot("holdings-960");
  } finally {
    await resize(1280, 900);
  }
});

test("sorting, privacy switch and settings without English validation bubbles", async () => {
  await open("#/holdings");
  await (await visible("button[data-sort=name]")).click();
  const names = await driver.executeScript(
    "return [...document.querySelectorAll('[data-testid=holdings-table] tbody td.name button')].map((b) => b.textContent)");
  const sorted = [...names].sort((a, b) => a.localeCompare(b, "th", { numeric: true, sensitivity: "base" }));
  assert.deepEqual(names, sorted);
  await (await visible("[data-testid=privacy-switch]")).click();
  assert.doesNotMatch(await text("[data-testid=holdings-table]"), /\d,\d{3}\.\d{2}/);
  await (await visible("[data-testid=privacy-switch]")).click();

  await open("#/settings");
  await typeInto("#field-backup_retention_days", "abc");
  await (await $("[data-testid=settings-form] button[type=submit]")).click();
  assert.equal(await text("[data-field=backup_retention_days] .field-error"), "ต้องเป็นตัวเลข");
  assert.equal(await driver.executeScript("return document.querySelectorAll('input:invalid').length"), 0);
  await typeInto("#field-backup_retention_days", "30");
  await (await $("[data-testid=settings-form] button[type=submit]")).click();
  await waitFor(async () => (await api("GET", "/api/portfolio/app-settings")).backup_retention_days === 30, "saved");
  assert.match(await text("[data-testid=version]"), /Nuvra เวอร์ชัน \d+\.\d+\.\d+/);
  await screenshot("settings");
  await checkAccessibility("settings");
});

const chartPoints = async (testId) => {
  const points = await driver.executeScript(`return document.querySelector('[data-testid=${testId}] canvas')?.dataset.points ?? ''`);
  return points ? points.split(",").map(Number) : [];
};
const chartDraws = (testId) =>
  driver.executeScript(`return Number(document.querySelector('[data-testid=${testId}] canvas')?.dataset.draws ?? 0)`);
// As the screens show a fraction: signed, two decimals, grouped once it passes 1,000%.
const percentText = (fraction) => {
  const shown = Number((fraction * 100).toFixed(2));
  return `${shown > 0 ? "+" : ""}${new Intl.NumberFormat("th-TH", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(shown)}%`;
};
const localIso = (date) =>
  `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;

test("history: seeded snapshots draw, a period switch redraws, nulls and hidden amounts never leak", async () => {
  const seeded = await api("POST", "/api/portfolio/snapshot/seed-synthetic?days=400");
  assert.equal(seeded.seeded_days, 400);
  const all = (await api("GET", "/api/portfolio/history")).series;
  assert.equal(all.length, 401);

  await open("#/history?period=MAX");
  assert.equal(await driver.getTitle(), "ประวัติและผลตอบแทน — Nuvra");
  await waitFor(async () => (await chartPoints("value-chart"))[0] === all.length, "value chart with every snapshot");
  await waitFor(async () => (await driver.findElements(By.css("[data-testid=returns-table] tbody tr"))).length === 6, "a row per period");
  const returns = (await api("GET", "/api/portfolio/returns")).periods;
  const maxRow = await text("[data-testid=returns-table] tr[data-row=MAX]");
  const twr = percentText(returns.MAX.twr);
  assert.ok(maxRow.includes(twr), `MAX row ${maxRow} shows TWR ${twr}`);
  assert.match(await driver.findElement(By.css("[data-testid=returns-table] tr[data-row=MAX]")).getAttribute("class"), /selected/);

  // The benchmark against the fake's closes, and beta over the same dates.
  await waitFor(async () => (await chartPoints("benchmark-chart")).every((count) => count > 1)
    && (await chartPoints("benchmark-chart")).length === 2, "portfolio and benchmark lines");
  const benchmark = await api("GET", "/api/portfolio/benchmark?benchmark=ACWI&period=MAX");
  assert.equal(benchmark.error, undefined);
  const alpha = percentText(benchmark.alpha_total);
  await waitFor(async () => (await text("[data-testid=benchmark-figures] [data-figure=alpha_total]")).includes(alpha), "alpha shown");
  const beta = await text("[data-testid=risk-figures] [data-figure=beta]");
  assert.match(beta, /เบต้าเทียบกับ ACWI\n-?[\d,]+\.\d{2}\n/);
  for (const key of ["annualized_return", "volatility", "sharpe", "sortino", "max_drawdown", "current_drawdown", "beta"]) {
    const lines = (await text(`[data-testid=risk-figures] [data-figure=${key}]`)).split("\n");
    assert.equal(lines.length, 3, `${key}: label, value and one line beneath`);
  }
  assert.doesNotMatch(await text("[data-screen=history]"), /NaN|Infinity|undefined/);
  await screenshot("history");
  await driver.executeScript("document.querySelector('[data-testid=benchmark-panel]').scrollIntoView()");
  await screenshot("history-benchmark-risk");
  await driver.executeScript("window.scrollTo(0, 0)");
  await checkAccessibility("history");

  // A period switch redraws the value chart with that period's snapshots only.
  const draws = await chartDraws("value-chart");
  const benchmarkDraws = await chartDraws("benchmark-chart");
  const monthStart = new Date();
  monthStart.setDate(monthStart.getDate() - 30);
  const month = (await api("GET", `/api/portfolio/history?start=${localIso(monthStart)}`)).series.length;
  assert.ok(month > 20 && month < all.length, `${month} snapshots in a month`);
  await (await visible("[data-testid=history-periods] button[data-period='1M']")).click();
  await waitFor(async () => (await chartPoints("value-chart"))[0] === month, "value chart redrawn for 1M");
  assert.ok((await chartDraws("value-chart")) > draws, "drawn again");
  await waitFor(async () => (await chartDraws("benchmark-chart")) > benchmarkDraws, "benchmark redrawn");
  assert.equal(await (await $("[data-testid=history-periods] button[data-period='1M']")).getAttribute("aria-pressed"), "true");
  assert.match(await driver.getCurrentUrl(), /period=1M/);
  await waitFor(async () => (await driver.findElement(By.css("[data-testid=returns-table] tr[data-row='1M']")).getAttribute("class")).includes("selected"), "1M row marked");

  // Hidden amounts: no baht figure in the panels, none on the chart's axis or in its text alternative.
  await (await visible("[data-testid=privacy-switch]")).click();
  await waitFor(async () => !/\d,\d{3}\.\d{2}/.test(await text("[data-testid=value-panel]")), "value panel hides amounts");
  assert.doesNotMatch(await text("[data-testid=returns-table]"), /฿/);
  assert.doesNotMatch(await (await $("[data-testid=value-chart] canvas")).getAttribute("aria-label"), /฿/);
  await screenshot("history-hidden-amounts");
  await (await visible("[data-testid=privacy-switch]")).click();

  await (await visible("[data-testid=theme-switch]")).click();
  await waitFor(async () => (await chartDraws("value-chart")) > 0, "chart drawn in the dark theme");
  await screenshot("history-dark");
  await checkAccessibility("history-dark");
  await (await visible("[data-testid=theme-switch]")).click();
});

test("a holding's detail shows its own history chart", async () => {
  const aapl = (await api("GET", "/api/portfolio/summary")).holdings.find((holding) => holding.symbol === "AAPL");
  const yearStart = new Date();
  yearStart.setDate(yearStart.getDate() - 365);
  const year = (await api("GET", `/api/portfolio/holdings/${aapl.id}/history?start=${localIso(yearStart)}`)).series.length;
  assert.ok(year > 300, `${year} snapshots of AAPL in a year`);
  await rowAction("Apple Inc.", "รายละเอียด");
  await waitFor(async () => (await chartPoints("holding-chart"))[0] === year, "holding chart with a year of snapshots");
  assert.deepEqual(await chartPoints("holding-chart"), [year, year], "value and cost lines");
  await (await visible("[data-testid=holding-periods] button[data-period='3M']")).click();
  await waitFor(async () => (await chartPoints("holding-chart"))[0] < year, "holding chart redrawn for 3M");
  await screenshot("holding-detail-history");
  await checkAccessibility("holding-detail-history");
  await (await $("dialog[open]")).sendKeys(Key.ESCAPE);
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "detail closes");
});

test("foreign income: record money sent out and brought back, then read the declared figure", async () => {
  await open("#/foreign");
  await (await visible("[data-testid=add-outbound]")).sendKeys(Key.ENTER);
  await typeInto("#field-event_date", "10/01/2025");
  await typeInto("#field-platform", "IBKR");
  await typeInto("#field-from_amount_thb", "20000");
  await typeInto("#field-to_amount_native", "600");
  await (await $("[data-testid=outbound-form] button[type=submit]")).click();
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "outbound saved");
  await waitFor(async () => (await text("[data-testid=transfers-table]")).includes("600.00 USD"), "outbound listed");

  await (await visible("[data-testid=add-inbound]")).sendKeys(Key.ENTER);
  await typeInto("#field-event_date", "05/03/2025");
  await typeInto("#field-platform", "IBKR");
  await typeInto("#field-from_amount_native", "1000");
  await (await visible("[data-testid=ask-preview]")).click();
  await waitFor(async () => (await text("[data-testid=inbound-preview]")).includes("33.5000"), "preview at the BoT rate");
  assert.match(await text("[data-testid=inbound-preview]"), /33,500\.00/);
  await (await visible("[data-testid=use-suggestion]")).click();
  assert.equal(await (await $("#field-principal_thb")).getAttribute("value"), "20000");
  assert.equal(await (await $("#field-capital_gain_thb")).getAttribute("value"), "13500");
  await screenshot("foreign-inbound");
  await checkAccessibility("foreign-inbound");
  await (await $("[data-testid=inbound-form] button[type=submit]")).click();
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "inbound saved");

  const summary = await api("GET", "/api/foreign-investment/declared-summary?year=2025");
  assert.equal(summary.section_40_4_cha.total_thb, 13500);
  await (await visible("#field-tax_year")).sendKeys("2025");
  await waitFor(async () => (await text("[data-testid=declared-cha]")).includes("13,500.00"), "declared capital gain of 2025");
  assert.match(await text("[data-testid=declared-total]"), /13,500\.00/);
  assert.match(await text("[data-testid=card-net-abroad]"), /0\.00/);
  await screenshot("foreign");
  await checkAccessibility("foreign");
});

test("figures: first render of the overview from a warm server and screen switches", async () => {
  await api("GET", "/api/portfolio/summary");
  const firsts = [];
  for (let round = 0; round < 5; round += 1) {
    await driver.get(`${server.base}/`);
    await waitFor(() => driver.executeScript("return window.nuvraTimings && window.nuvraTimings.firstOverview"), "first render");
    firsts.push(await driver.executeScript("return window.nuvraTimings.firstOverview"));
  }
  for (const name of ["holdings", "trades", "settings", "overview", "holdings", "overview"]) {
    await driver.executeScript(`location.hash = '#/${name}'`);
    await $(`[data-screen=${name}]`);
  }
  await driver.sleep(200);
  const switches = await driver.executeScript("return window.nuvraTimings.switches.map((s) => s.ms)");
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  figures.first_render_ms_median = Math.round(median(firsts));
  figures.first_render_ms_all = firsts.map(Math.round);
  figures.screen_switch_ms_median = Math.round(median(switches));
  figures.screen_switch_ms_max = Math.round(Math.max(...switches));
  const meta = JSON.parse(readFileSync(join(resolve(executable), "..", "frontend_dist", "meta.json"), "utf8"));
  const { gzipSync } = await import("node:zlib");
  let gzipped = 0;
  for (const file of Object.keys(meta.outputs)) {
    if (/\.(js|css)$/.test(file)) gzipped += gzipSync(readFileSync(file)).length;
  }
  figures.bundle_gzip_bytes_without_font = gzipped;
  assert.ok(switches.length >= 5, "switches were measured");
  assert.ok(gzipped < 250 * 1024, `bundle ${gzipped} bytes gzipped`);
});

const shownDate = (iso) => iso.split("-").reverse().join("/");

test("property: pay a rent period and the overview's rent panel changes; a cost lowers the net rent; undo", async () => {
  const property = await api("POST", "/api/portfolio/holdings", { asset_type: "real_estate", display_name: "คอนโดริมน้ำ", quantity: 1, avg_cost_native: 3000000 });
  const start = new Date();
  start.setDate(start.getDate() - 10);  // the first period began ten days ago and is five days late
  const lease = await api("POST", "/api/portfolio/lease-contracts", { holding_id: property.id, start_date: localIso(start), rent_monthly: 18000 });
  const rentRow = `[data-testid=rent-${property.id}]`;
  await open();
  await visible(rentRow);
  assert.match(await text(rentRow), /ค้างชำระ 1 งวด/);

  await open(`#/property?id=${property.id}`);
  assert.match(await text("[data-testid=rent-state]"), /ค้างชำระ 1 งวด/);
  const pay = await visible("[data-testid=pay-period]");
  assert.equal(await pay.getText(), `บันทึกรับค่าเช่างวด ${shownDate(localIso(start))}`);
  await pay.click();
  await waitFor(async () => (await text("[data-testid=rent-state]")) === "ชำระแล้ว", "the period is paid");
  assert.equal((await api("GET", `/api/portfolio/lease-contracts/${lease.id}/payments`)).items.length, 1);
  // A second submission of the same period is refused and writes nothing.
  const again = await fetch(`${server.base}/api/portfolio/lease-contracts/${lease.id}/pay-period`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ period_start: localIso(start) }) });
  assert.equal(again.status, 409);
  assert.equal((await api("GET", `/api/portfolio/lease-contracts/${lease.id}/payments`)).items.length, 1);

  await open();
  await waitFor(async () => (await text(rentRow)).endsWith("ชำระแล้ว"), "the overview shows the payment");

  await open(`#/property?id=${property.id}`);
  await (await visible("[data-testid=expense-form-open]")).click();
  await typeInto("#field-name", "ค่าส่วนกลาง");
  await typeInto("#field-amount", "2000");
  await (await $("[data-testid=expense-form] button[type=submit]")).click();
  await waitFor(async () => (await text("[data-testid=net-rent]")).includes("16,000.00"), "net rent after the cost");
  assert.match(await text("[data-testid=expenses-table]"), /ค่าส่วนกลาง/);
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "the form's dialog closes");
  await screenshot("property");
  await checkAccessibility("property");

  await (await visible("[data-testid=undo-payment]")).click();
  await waitFor(async () => (await text("[data-testid=rent-state]")).includes("ค้างชำระ"), "the payment is undone");
});

test("ledgers: a liability lowers net worth on the overview; a receivable shows its position", async () => {
  const before = (await api("GET", "/api/portfolio/summary")).summary.net_worth_thb;
  await open("#/ledgers");
  await (await visible("[data-testid=liability-form-open]")).click();
  await typeInto("#field-name", "สินเชื่อบ้านหลังแรก");
  await (await visible("#field-kind")).sendKeys("สินเชื่อบ้าน");
  await typeInto("#field-outstanding_thb", "500000");
  await typeInto("#field-monthly_payment", "12000");
  await (await $("[data-testid=liability-form] button[type=submit]")).click();
  await waitFor(async () => (await text("[data-testid=liabilities-table]")).includes("สินเชื่อบ้านหลังแรก"), "liability listed");
  const { summary } = await api("GET", "/api/portfolio/summary");
  assert.equal(summary.net_worth_thb, before - 500000);
  assert.equal(summary.cashflow.debt_payment_monthly_thb, 12000);

  await (await visible("[data-testid=receivable-form-open]")).click();
  await typeInto("#field-name", "ค่าบริหารร้าน");
  await typeInto("#field-amount", "3000");
  await typeInto("#field-anchor_day", String(new Date().getDate()));
  await (await $("[data-testid=receivable-form] button[type=submit]")).click();
  await waitFor(async () => (await text("[data-testid=receivables-table]")).includes("รอรับงวดนี้"), "receivable listed");
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "the form's dialog closes");
  await screenshot("ledgers");
  await checkAccessibility("ledgers");

  await open();
  await waitFor(async () => (await text("[data-testid=card-net-worth]")).includes(bahtText(summary.net_worth_thb)), "net worth card");
});

// The backup flows run last: they replace and finally wipe the data the tests above made.
const PIN = "k7-Qp39";
const backupRows = () => driver.executeScript(
  "return [...document.querySelectorAll('[data-testid=backup-files] tbody tr')].map((row) => row.textContent)");
const holdingByName = async (name) => (await api("GET", "/api/portfolio/summary")).holdings.find((holding) => holding.display_name === name);
const noDialog = () => waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "no dialog open");

// A fresh page load: moving between screens keeps the page, and with it what it last read.
async function reload(hash) {
  await open(hash);
  await driver.navigate().refresh();
  await $("[data-screen]");
}

async function backupAction(filename, action) {
  await (await visible(`button[aria-label="การทำงานของ ${filename}"]`)).click();
  const item = await driver.wait(until.elementLocated(By.xpath(`//ul[@role="menu"]//button[normalize-space()="${action}"]`)), 10_000);
  await item.click();
}

// The typed word opens the confirm button; before it, the button stays shut.
async function confirmRestore() {
  const confirm = await visible("[data-testid=restore-confirm]");
  assert.equal(await confirm.isEnabled(), false, "restore needs the typed word");
  await typeInto("[data-testid=restore-dialog] input[name=typed_confirmation]", "กู้คืน");
}

test("tax and alerts: shelter countdowns, a scheme set in the form, its alert, realised gains, a bucket override, bond yields", async () => {
  const day = (offset) => {
    const date = new Date();
    date.setDate(date.getDate() + offset);
    return localIso(date);
  };
  const holding = (body) => api("POST", "/api/portfolio/holdings", { quantity: 1, avg_cost_native: 1000, ...body });
  const near = await holding({ asset_type: "cash", symbol: "RMFNEAR", display_name: "RMF ใกล้ปลดล็อก" });
  const legacy = await holding({ asset_type: "cash", symbol: "LTFOLD", display_name: "LTF เดิม" });
  await api("PUT", `/api/portfolio/tax/shelter/${near.id}`, { shelter: "RMF", lock_until: day(20) });

  await open("#/tax");
  await waitFor(async () => (await text(`[data-testid=countdown-${near.id}]`)) === "อีก 20 วัน", "the countdown of the near unlock");
  await (await visible("[data-testid=shelter-form-open]")).click();
  await (await visible("#field-holding_id")).sendKeys("LTF เดิม");
  await (await visible("#field-shelter")).sendKeys("LTF");
  await (await $("[data-testid=shelter-form] button[type=submit]")).click();
  await waitFor(async () => (await text(`[data-testid=countdown-${legacy.id}]`)) === "ล็อกอยู่ · ยังไม่ได้ระบุวันปลดล็อก", "the scheme set in the form");
  const status = await api("GET", "/api/portfolio/tax/shelter-status");
  assert.equal(status.holdings.find((row) => row.holding_id === legacy.id).shelter, "LTF");
  await waitFor(async () => (await driver.findElements(By.css("dialog[open]"))).length === 0, "the form's dialog closes");
  await screenshot("tax-shelters");
  await checkAccessibility("tax-shelters");

  await (await visible("[data-tab=alerts]")).click();
  await waitFor(async () => (await text("[data-testid=alerts-list]")).includes("RMFNEAR ปลดล็อก 20 วัน"), "the unlock alert");
  const alerts = await api("GET", "/api/portfolio/alerts");
  assert.match(await text("[data-testid=alerts-counts]"), new RegExp(`ต้องดูแล ${alerts.by_severity.warn} · แจ้งให้ทราบ ${alerts.by_severity.info}`));
  await checkAccessibility("tax-alerts");

  const sold = await holding({ asset_type: "cash", symbol: "SOLDSOME", display_name: "ขายบางส่วน", quantity: 100, avg_cost_native: 120 });
  await api("POST", `/api/portfolio/holdings/${sold.id}/sell`, { order_date: day(0), units: 10, amount_native: 1500 });
  await (await visible("[data-tab=realized]")).click();
  const realized = await api("GET", `/api/portfolio/tax/realized?year=${new Date().getFullYear()}`);
  await waitFor(async () => (await text("[data-testid=realized-count]")) === String(realized.count), "the year's sales");
  assert.match(await text("[data-testid=realized-table]"), /SOLDSOME/);
  assert.match(await text("[data-testid=realized-table]"), /SOLDSOME[^\n]*\+300\.00/, "1,500 less 10 × 120");
  const total = realized.total_realized_gain_native.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  assert.equal(await text("[data-testid=realized-total]"), `${realized.total_realized_gain_native > 0 ? "+" : ""}${total}`);
  await checkAccessibility("tax-realized");

  const gold = await holding({ asset_type: "real_estate", symbol: "GOLDF", display_name: "Gold Fund ทดสอบ" });
  await (await visible("[data-tab=core-satellite]")).click();
  await waitFor(async () => (await text(`[data-testid=bucket-${gold.id}]`)) === "Satellite", "the automatic bucket");
  await (await visible(`button[aria-label="การทำงานของ Gold Fund ทดสอบ"]`)).click();
  await (await driver.wait(until.elementLocated(By.xpath(`//ul[@role="menu"]//button[normalize-space()="จัดเป็น Core"]`)), 10_000)).click();
  await waitFor(async () => (await text(`[data-testid=bucket-${gold.id}]`)) === "Core", "the override");
  assert.match(await text("[data-testid=core-satellite-table]"), /กำหนดเอง/);
  await screenshot("tax-core-satellite");
  await checkAccessibility("tax-core-satellite");

  const bond = await holding({ asset_type: "thai_bond", symbol: "LB30PAR", display_name: "พันธบัตรตราไว้", maturity_date: day(1826), coupon_rate: 4, face_value: 1000, avg_cost_native: 1000, quantity: 10 });
  await (await visible("[data-tab=bonds]")).click();
  await waitFor(async () => (await text(`[data-testid=ytm-${bond.id}]`)) === "4.000%", "the yield of a bond at par");
  await waitFor(async () => Number(await (await $("[data-testid=coupon-chart] canvas")).getAttribute("data-points")) > 0, "the coupon chart drew");
  await screenshot("tax-bonds");
  await checkAccessibility("tax-bonds");
});

// Replaces a controlled field's text with typed keys, so the page sees every change.
async function replaceText(css, value) {
  const field = await visible(css);
  await field.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
  if (value) await field.sendKeys(value);
}

test("analysis: save a policy and see its drift and funding plan; health score; a sector set by hand", async () => {
  await api("POST", "/api/portfolio/holdings", { asset_type: "cash", symbol: "POLICY-CASH", display_name: "เงินฝากนโยบาย", quantity: 300000, avg_cost_native: 1 });
  await api("POST", "/api/portfolio/holdings", { asset_type: "thai_bond", symbol: "POLICY-BOND", display_name: "พันธบัตรนโยบาย", quantity: 1, avg_cost_native: 100000 });
  await open("#/analysis?tab=policy");
  assert.equal(await driver.getTitle(), "การวิเคราะห์ — Nuvra");
  await visible("[data-testid=policy-form]");
  for (const type of ["mutual_fund", "thai_equity", "us_equity", "sg_equity", "gold_physical", "crypto"]) await replaceText(`#field-${type}`, "");
  await replaceText("#field-cash", "60");
  await replaceText("#field-thai_bond", "40");
  await replaceText("#field-drift_threshold_pct", "5");
  assert.equal(await text("[data-testid=policy-sum]"), "รวม 100.0%");
  await (await $("[data-testid=policy-save]")).click();
  await waitFor(async () => (await driver.findElements(By.css("[data-testid=drift-bars] li[data-type]"))).length === 2, "drift of the two targets");
  assert.deepEqual((await api("GET", "/api/portfolio/ips")).by_asset_type, { cash: 60, thai_bond: 40 });
  const drift = await api("GET", "/api/portfolio/rebalance");
  const cashRow = drift.drift.find((row) => row.asset_type === "cash");
  const shown = await text("[data-testid=drift-bars] li[data-type=cash] [data-testid=drift-pp]");
  assert.equal(shown, `${cashRow.drift_pp > 0 ? "+" : ""}${cashRow.drift_pp.toFixed(2)} pp`);
  if (drift.any_breach) assert.equal(await text("[data-testid=plan-note]"), drift.rebalance_plan.note);
  else await visible("[data-testid=plan-empty]");
  await screenshot("analysis-policy");
  await checkAccessibility("analysis-policy");

  // Targets that do not add up are refused by the server and the stored policy stays.
  await replaceText("#field-cash", "70");
  assert.equal(await text("[data-testid=policy-sum]"), "รวม 110.0%");
  await (await $("[data-testid=policy-save]")).click();
  await waitFor(async () => (await text("[data-testid=policy-form]")).includes("ต้องรวมกันได้ 100%"), "the weight-sum refusal");
  assert.deepEqual((await api("GET", "/api/portfolio/ips")).by_asset_type, { cash: 60, thai_bond: 40 });

  await (await visible("[data-testid=analysis-tabs] a[data-tab=health]")).click();
  await visible("[data-testid=health-score]");
  const health = await api("GET", "/api/portfolio/health");
  assert.match(await text("[data-testid=health-score]"), new RegExp(`เกรด ${health.grade}`));
  assert.doesNotMatch(await text("[data-screen=analysis]"), /NaN|undefined/);
  await screenshot("analysis-health");
  await checkAccessibility("analysis-health");

  await open("#/analysis?tab=sectors");
  await visible("[data-testid=sector-holdings]");
  await (await visible(`button[aria-label="การทำงานของ POLICY-BOND"]`)).click();
  await (await driver.wait(until.elementLocated(By.xpath(`//ul[@role="menu"]//button[normalize-space()="ตั้งกลุ่มเอง"]`)), 10_000)).click();
  await replaceText("[data-testid=sector-editor] input", "พันธบัตรระยะยาว");
  await (await $("[data-testid=sector-editor] button[type=submit]")).click();
  await waitFor(async () => (await text("[data-testid=sector-holdings]")).includes("พันธบัตรระยะยาว"), "the label set by hand");
  const line = (await api("GET", "/api/portfolio/sectors")).holdings.find((row) => row.symbol === "POLICY-BOND");
  assert.equal(line.source, "override");
  await visible("[data-testid=fund-fees]");
  await screenshot("analysis-sectors");
  await checkAccessibility("analysis-sectors");
});

test("analysis: a custom shock gives the server's result, and the income calendar draws its months", async () => {
  await open("#/analysis?tab=stress");
  await visible("[data-testid=stress-scenarios]");
  await typeInto("#field-us_equity", "-20");
  await (await $("[data-testid=stress-custom-form] button[type=submit]")).click();
  const expected = await api("POST", "/api/portfolio/stress/custom", { by_class: { us_equity: -0.2 }, fx_thb_strengthen_pct: 0 });
  await waitFor(async () => (await text("[data-testid=stress-custom-delta]")) === bahtText(expected.total_delta_thb), "the shock's total change");
  await screenshot("analysis-stress");
  await checkAccessibility("analysis-stress");

  await open("#/analysis?tab=income");
  await visible("[data-testid=income-calendar]");
  assert.doesNotMatch(await text("[data-screen=analysis]"), /NaN|undefined/);
  await screenshot("analysis-income");
  await checkAccessibility("analysis-income");
});

test("today: the overview's Today panel shows the top item and the nearest event of a prepared portfolio", async () => {
  const tomorrow = new Date();
  tomorrow.setDate(tomorrow.getDate() + 1);
  await api("POST", "/api/portfolio/misc/reminders", { title: "ต่อประกันรถ", note: "โทรหาตัวแทน", next_reminder_date: localIso(tomorrow) });
  const answer = await api("GET", "/api/portfolio/today");
  assert.ok(answer.top_breach, "the prepared portfolio has something to act on");
  assert.ok(answer.nearest_event, "and a dated event");
  await open("#/overview");
  await waitFor(async () => (await text("[data-testid=today-breach]")).includes(answer.top_breach.title), "the top item");
  const breach = await text("[data-testid=today-breach]");
  assert.ok(breach.includes(answer.top_breach.action), "with what to do");
  const link = await $("[data-testid=today-breach] a");
  assert.match(await link.getAttribute("href"), answer.top_breach.source === "health" ? /#\/analysis\?tab=health$/ : /#\/tax\?tab=alerts$/);
  assert.ok((await text("[data-testid=today-event]")).includes(answer.nearest_event.title), "the nearest event");
  assert.doesNotMatch(await text("[data-testid=today-panel]"), /NaN|undefined|null/);
  await screenshot("overview-today");
  await checkAccessibility("overview-today");
});

test("backup: unlock with the PIN, back up, change a holding, restore the stored file and see it back", async () => {
  await open("#/settings");
  await visible("[data-testid=plaintext-warning]");
  assert.equal(await text("[data-testid=key-status]"), "ยังไม่ได้ปลดล็อก");
  await waitFor(async () => (await backupRows()).some((row) => row.includes(".nbk") && row.includes("ไม่เข้ารหัส")), "the start-up backup, unencrypted");
  await screenshot("backup-plaintext");
  await checkAccessibility("backup-plaintext");

  await typeInto("#unlock-pin", PIN);
  await (await $("[data-testid=unlock-form] button[type=submit]")).click();
  assert.equal(await (await $("#unlock-pin")).getAttribute("value"), "", "the PIN leaves the field once sent");
  await waitFor(async () => (await text("[data-testid=key-status]")) === "ปลดล็อกแล้ว", "key unlocked", 60_000);
  assert.equal((await api("GET", "/api/portfolio/backup/key-status")).cached, true);
  await waitFor(async () => (await driver.findElements(By.css("[data-testid=plaintext-warning]"))).length === 0, "no plaintext warning");

  await (await visible("[data-testid=run-backup]")).click();
  await waitFor(async () => (await api("GET", "/api/portfolio/backup/files")).files.some((file) => file.encrypted), "an encrypted backup");
  const stored = (await api("GET", "/api/portfolio/backup/files")).files.find((file) => file.encrypted);
  assert.match(stored.filename, /^nuvra-backup-\d{4}-\d{2}-\d{2}_\d{4}\.nbk\.enc$/);
  assert.equal(stored.encrypted, true);
  await waitFor(async () => (await backupRows()).some((row) => row.includes(stored.filename) && row.includes("เข้ารหัส")), "listed");
  const link = await $(`[data-testid=backup-files] a[download="${stored.filename}"]`);
  const download = await fetch(await link.getAttribute("href"));
  assert.equal(download.status, 200);
  assert.equal(Buffer.from(await download.arrayBuffer()).subarray(0, 4).toString("latin1"), "NBKE");
  await screenshot("backup-unlocked");

  const apple = await holdingByName("Apple Inc.");
  await api("PATCH", `/api/portfolio/holdings/${apple.id}`, { display_name: "Apple แก้แล้ว", quantity: 999 });
  await reload("#/holdings");
  await waitFor(async () => (await text("[data-testid=holdings-table]")).includes("Apple แก้แล้ว"), "the change shows");

  await open("#/settings");
  await backupAction(stored.filename, "กู้คืนจากไฟล์นี้");
  await confirmRestore();
  await screenshot("backup-restore-confirm");
  await checkAccessibility("backup-restore-confirm");
  await (await $("[data-testid=restore-confirm]")).click();
  await visible("[data-testid=restore-result]");
  assert.match(await text("[data-testid=restore-result]"), /กู้คืนข้อมูลแล้ว[\s\S]*สำเนาข้อมูลก่อนกู้คืน: /);
  await screenshot("backup-restored");
  await (await $("[data-testid=restore-dialog] .dialog-actions button")).click();
  await noDialog();

  const back = (await api("GET", "/api/portfolio/summary")).holdings.find((holding) => holding.id === apple.id);
  assert.equal(back.display_name, "Apple Inc.");
  assert.equal(back.quantity, apple.quantity);
  await open("#/holdings");
  await waitFor(async () => (await text("[data-testid=holdings-table]")).includes("Apple Inc."), "the holding is back");
  assert.doesNotMatch(await text("[data-testid=holdings-table]"), /Apple แก้แล้ว/);
});

test("backup: an upload restore asks for the PIN while no key is held; a wrong PIN changes nothing", async () => {
  await open("#/settings");
  await (await visible("[data-testid=lock-key]")).click();
  await waitFor(async () => (await text("[data-testid=key-status]")) === "ยังไม่ได้ปลดล็อก", "key locked");
  await visible("[data-testid=plaintext-warning]");
  const stored = (await api("GET", "/api/portfolio/backup/files")).files.find((file) => file.encrypted);
  const local = join(server.home, stored.filename);
  writeFileSync(local, Buffer.from(await (await fetch(`${server.base}/api/portfolio/backup/files/${stored.filename}`)).arrayBuffer()));

  const apple = await holdingByName("Apple Inc.");
  await api("PATCH", `/api/portfolio/holdings/${apple.id}`, { quantity: 5 });

  await (await $("[data-testid=restore-upload]")).sendKeys(local);
  await visible("#restore-pin");
  await confirmRestore();
  assert.equal(await (await $("[data-testid=restore-confirm]")).isEnabled(), false, "an encrypted upload needs the PIN");
  await typeInto("#restore-pin", "wrong-pin");
  await (await $("[data-testid=restore-confirm]")).click();
  await waitFor(async () => (await text("[data-testid=restore-dialog]")).includes("ถอดรหัสไฟล์สำรองไม่สำเร็จ"), "wrong PIN refused", 60_000);
  assert.equal((await holdingByName("Apple Inc.")).quantity, 5, "a refused restore changes nothing");
  assert.equal(await (await $("#restore-pin")).getAttribute("value"), "", "the PIN is not kept after its request");

  await typeInto("#restore-pin", PIN);
  await (await $("[data-testid=restore-confirm]")).click();
  await visible("[data-testid=restore-result]");
  assert.equal((await holdingByName("Apple Inc.")).quantity, apple.quantity, "the upload brought the backed-up quantity back");
  await (await $("[data-testid=restore-dialog] .dialog-actions button")).click();
  await noDialog();
  assert.equal((await api("GET", "/api/portfolio/backup/key-status")).cached, false, "a restore with a PIN does not unlock the key");

  const stores = await driver.executeScript("return JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage })");
  assert.ok(!stores.includes(PIN), "the PIN is in no browser storage");
  assert.ok(!server.log().includes(PIN), "the PIN is in no server log line");
});

test("backup: export through the desktop's save dialog, and a download in a plain browser", async () => {
  await open("#/settings");
  const folder = mkdtempSync(join(server.home, "export-"));
  await driver.executeScript(`window.nuvra = { open_external_url: async () => false,
    pick_save_path: async (name) => { window.suggestedName = name; return ${JSON.stringify(join(folder, "mine.db"))}; } };`);
  await (await visible("[data-testid=export-backup]")).click();
  await waitFor(() => existsSync(join(folder, "mine.db.nbk")), "the export written where the dialog said");
  assert.match(await driver.executeScript("return window.suggestedName"), /^nuvra-backup-\d{4}-\d{2}-\d{2}_\d{4}\.nbk$/);

  await reload("#/settings");
  assert.equal(await text("[data-testid=export-backup]"), "ดาวน์โหลดไฟล์สำรองใหม่");
  await (await visible("[data-testid=export-backup]")).click();
  await waitFor(async () => (await text("[data-testid=backups-panel]")).includes("เบราว์เซอร์นี้เปิดหน้าต่างเลือกที่บันทึกไม่ได้"), "the fallback is explained");
  await waitFor(() => readdirSync(downloads).some((name) => /^nuvra-backup-.*\.nbk$/.test(name)), "the browser downloaded a fresh backup", 30_000);
});

test("reset: the typed confirmation, the copy and backup it names, and the empty portfolio", async () => {
  const holdings = (await api("GET", "/api/portfolio/summary")).holdings.length;
  assert.ok(holdings > 0);
  await open("#/settings");
  await (await visible("[data-testid=reset-data]")).click();
  const confirm = await visible("dialog[open] button.danger");
  assert.equal(await confirm.isEnabled(), false);
  await typeInto("dialog[open] input[name=typed_confirmation]", "ลบ");
  assert.equal(await confirm.isEnabled(), false, "a part of the word is not enough");
  await typeInto("dialog[open] input[name=typed_confirmation]", "ลบทั้งหมด");
  await screenshot("reset-confirm");
  await checkAccessibility("reset-confirm");
  await confirm.click();
  await visible("[data-testid=reset-result]");
  const outcome = await text("[data-testid=reset-result]");
  assert.match(outcome, /ลบข้อมูลแล้ว [\d,]+ แถว/);
  assert.match(outcome, /สำเนาฐานข้อมูลก่อนลบ: .*pre-reset-\d{8}-\d{6}\.db/);
  assert.match(outcome, /ไฟล์สำรองก่อนลบ: nuvra-backup-/);
  assert.equal((await api("GET", "/api/portfolio/summary")).holdings.length, 0);
  await driver.executeScript("document.querySelector('[data-testid=reset-panel]').scrollIntoView()");
  await screenshot("reset-done");
  await open();
  await waitFor(async () => (await text("[data-testid=card-market-value]")).includes("฿0.00"), "the overview is empty");
});
