// Market data on 127.0.0.1 for the end-to-end tests, answering as the market-data proxy
// (fund register and NAVs), Yahoo Finance (quotes, search, daily closes) and the Thai gold
// feed, and the Bank of Thailand rates through the proxy. Tickers without a quote answer 404, which leaves their holding without a price.
// A chart request for a date range (period1, period2: the benchmark and beta) answers one
// adjusted close per weekday of that range, on a slow wave around the ticker's quote, so
// any seeded history has closes on its dates.
import { createServer } from "node:http";

export const FUND = {
  proj_id: "M0099_2560",
  proj_abbr_name: "NUVTEST",
  proj_name_th: "กองทุนเปิดทดสอบนูฟรา",
  proj_name_en: "Nuvra Test Fund",
  fund_class_name: "NUVTEST-A",
  fund_status: "Registered",
  comp_name_th: "บลจ.ทดสอบ",
  comp_name_en: "Test AM",
};
export const FUND_NAV = 12.5;
// Bank of Thailand mid rates, published for every day asked.
export const BOT_RATES = { USD: "33.5000", EUR: "36.2500" };
export const QUOTES = {
  AAPL: 200, "USDTHB=X": 33, "THB=X": 33, "GC=F": 2300, "^SET.BK": 1350, "^GSPC": 5200,
  ACWI: 110, AGG: 98, VT: 115, SPY: 520,
};

function json(response, status, body) {
  response.writeHead(status, { "Content-Type": "application/json" });
  response.end(JSON.stringify(body));
}

function chart(price) {
  const day = 86400;
  const start = Math.floor(Date.UTC(2026, 0, 5) / 1000);
  const timestamps = Array.from({ length: 30 }, (_, index) => start + index * day);
  const closes = timestamps.map((_, index) => price * (1 + index / 300));
  return {
    chart: {
      result: [{
        meta: { regularMarketPrice: price, previousClose: price * 0.99, chartPreviousClose: price * 0.98, gmtoffset: 0 },
        timestamp: timestamps,
        indicators: { quote: [{ close: closes }] },
      }],
      error: null,
    },
  };
}

const DAY_SECONDS = 86400;
// New York closes: 16:00 at UTC−4, so every bar's exchange date is its UTC date.
const CLOSE_SECONDS = 20 * 3600;
const NEW_YORK_OFFSET = -4 * 3600;

export function rangeCloses(price, period1, period2) {
  const first = Math.floor(period1 / DAY_SECONDS);
  const timestamps = [];
  for (let day = first; day * DAY_SECONDS < period2; day += 1) {
    const weekday = new Date(day * DAY_SECONDS * 1000).getUTCDay();
    if (weekday !== 0 && weekday !== 6) timestamps.push(day * DAY_SECONDS + CLOSE_SECONDS);
  }
  const closes = timestamps.map((stamp) => {
    const day = stamp / DAY_SECONDS;
    return Number((price * (1 + 0.05 * Math.sin(day / 23) + 0.0002 * (day - first))).toFixed(4));
  });
  return {
    chart: {
      result: [{
        meta: { regularMarketPrice: price, gmtoffset: NEW_YORK_OFFSET },
        timestamp: timestamps,
        indicators: { quote: [{ close: closes }], adjclose: [{ adjclose: closes }] },
      }],
      error: null,
    },
  };
}

function answer(request, response) {
  const url = new URL(request.url, "http://127.0.0.1");
  const path = url.pathname;
  if (path === "/sec/v2/fund/general-info/profiles") return json(response, 200, { items: [FUND] });
  if (path === "/sec/v2/fund/daily-info/nav") {
    if (url.searchParams.get("proj_id") !== FUND.proj_id) return response.writeHead(204).end();
    return json(response, 200, { items: [{ nav_date: "2026-05-20", last_val: FUND_NAV }] });
  }
  if (path.startsWith("/v8/finance/chart/")) {
    const ticker = decodeURIComponent(path.slice("/v8/finance/chart/".length));
    const price = QUOTES[ticker];
    if (price === undefined) return json(response, 404, { chart: { result: null, error: { code: "Not Found", description: "No data found, symbol may be delisted" } } });
    const [period1, period2] = [url.searchParams.get("period1"), url.searchParams.get("period2")];
    if (period1 && period2) return json(response, 200, rangeCloses(price, Number(period1), Number(period2)));
    return json(response, 200, chart(price));
  }
  if (path === "/v1/finance/search") {
    const text = (url.searchParams.get("q") ?? "").toUpperCase();
    const quotes = text.startsWith("AAP") ? [{ symbol: "AAPL", longname: "Apple Inc.", exchDisp: "NASDAQ", quoteType: "EQUITY" }] : [];
    return json(response, 200, { quotes });
  }
  if (path === "/bot/Stat-ExchangeRate/v2/DAILY_AVG_EXG_RATE/") {
    const day = url.searchParams.get("start_period");
    return json(response, 200, { result: { data: { data_detail: Object.entries(BOT_RATES).map(([currency_id, mid_rate]) => ({ period: day, currency_id, mid_rate })) } } });
  }
  if (path === "/thai-gold-api/latest") {
    return json(response, 200, {
      response: { price: { gold_bar: { buy: 41000, sell: 41100 }, gold: { buy: 40200, sell: 41600 } }, update_time: "21/05/2026 09:30" },
    });
  }
  return json(response, 404, { detail: "no such fake path" });
}

export async function startFakeUpstream() {
  const server = createServer(answer);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}
