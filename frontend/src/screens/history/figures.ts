// Contract: the performance figures as the screens print them, each with why it is missing
// when the server sends null. Nothing here ever prints NaN or infinity: a missing or
// non-finite value is the dash, and `reason` says in Thai why it could not be worked out.
// Returns arrive as fractions (0.05 = 5 %), drawdowns and volatility already in percent.
import type { BenchmarkComparison, PeriodReturns, RiskFigures } from "../../api/types.ts";
import { formatDate, type Era } from "../../format/dates.ts";
import { DASH, decimal, gainClass, isNumber, percent, share } from "../../format/numbers.ts";

export interface Figure {
  key: string;
  label: string;
  text: string;
  // Why the figure is the dash; null when it has a value.
  reason: string | null;
  // One line on what the figure means.
  explanation?: string;
  className?: string;
}

// "+5.00%" from 0.05.
export function fractionPercent(value: number | null | undefined, digits = 2): string {
  return isNumber(value) ? percent(value * 100, digits) : DASH;
}

function figure(key: string, label: string, value: number | null | undefined, text: (value: number) => string,
  reason: string, explanation?: string, signed = true): Figure {
  const known = isNumber(value);
  return {
    key,
    label,
    text: known ? text(value) : DASH,
    reason: known ? null : reason,
    ...(explanation ? { explanation } : {}),
    className: known && signed ? gainClass(value) : "",
  };
}

export const NO_HISTORY = "ยังไม่มีประวัติในช่วงนี้";
export const ONE_DAY = "มีข้อมูลเพียงวันเดียว ยังไม่มีช่วงเวลาให้คิด";
export const NO_MONEY_IN = "ไม่มีเงินลงทุนในช่วงนี้ จึงไม่มีอัตราผลตอบแทนให้คิด";
export const NO_ROOT = "ไม่พบอัตราที่ทำให้มูลค่าปัจจุบันสุทธิเป็นศูนย์ในช่วง −99% ถึง +1,000% ต่อปี";

// Why a period's returns are missing, in order of what is missing first.
function missingReturnReason(row: PeriodReturns): string {
  if (!row.start) return NO_HISTORY;
  if (!row.days) return ONE_DAY;
  return "";
}

function mwrReason(row: PeriodReturns): string {
  const missing = missingReturnReason(row);
  if (missing) return missing;
  if ((row.start_mv_thb ?? 0) <= 0 && (row.external_flow_thb ?? 0) <= 0) return NO_MONEY_IN;
  return NO_ROOT;
}

// TWR, annualised TWR and MWR of one period.
export function returnFigures(row: PeriodReturns): Figure[] {
  const missing = missingReturnReason(row) || "คำนวณไม่ได้จากข้อมูลช่วงนี้";
  return [
    figure("twr", "TWR", row.twr, (value) => fractionPercent(value), missing),
    figure("twr_annualized", "TWR ต่อปี", row.twr_annualized, (value) => fractionPercent(value), missing),
    figure("mwr_annualized", "MWR ต่อปี", row.mwr_annualized, (value) => fractionPercent(value), mwrReason(row)),
  ];
}

export const RISK_NOT_ENOUGH = "ต้องมีประวัติอย่างน้อย 5 วันจึงคำนวณความเสี่ยงได้";

// The risk figures in reading order, each with its one-line explanation.
export function riskFigures(risk: RiskFigures, era: Era = "ce"): Figure[] {
  const riskFree = share((risk.risk_free_used ?? 0.015) * 100, 1);
  const drawdown = risk.max_drawdown;
  const ratioText = (value: number) => decimal(value, 2);
  const flat = "มูลค่าไม่เปลี่ยนเลยทั้งช่วง (ความผันผวนเป็นศูนย์) จึงหารไม่ได้";
  return [
    figure("annualized_return", "ผลตอบแทนต่อปี", risk.annualized_return, (value) => fractionPercent(value),
      "คำนวณไม่ได้จากข้อมูลช่วงนี้", "ผลตอบแทนของช่วงนี้ (ไม่นับเงินฝากหรือถอน) คิดเป็นอัตราต่อปี"),
    figure("volatility", "ความผันผวนต่อปี", risk.vol_annualized_pct, (value) => share(value, 2),
      "คำนวณไม่ได้จากข้อมูลช่วงนี้", "มูลค่าพอร์ตแกว่งขึ้นลงมากแค่ไหน ยิ่งสูงยิ่งเสี่ยง (ส่วนเบี่ยงเบนมาตรฐานรายวัน × √252)", false),
    figure("sharpe", "Sharpe ratio", risk.sharpe_ratio, ratioText, flat,
      `ผลตอบแทนที่เกินอัตราไร้ความเสี่ยง ${riskFree} ต่อความผันผวนหนึ่งหน่วย ยิ่งสูงยิ่งคุ้มความเสี่ยง`),
    figure("sortino", "Sortino ratio", risk.sortino_ratio, ratioText,
      "มีวันที่ขาดทุนไม่ถึง 2 วัน จึงวัดความผันผวนขาลงไม่ได้",
      "เหมือน Sharpe แต่นับเฉพาะความผันผวนขาลง วันที่ขึ้นแรงไม่ถูกนับเป็นความเสี่ยง"),
    figure("max_drawdown", "การลดลงสูงสุด", drawdown?.max_dd_pct, (value) => percent(value), "คำนวณไม่ได้จากข้อมูลช่วงนี้",
      drawdown && drawdown.max_dd_pct < 0
        ? `ร่วงจากจุดสูงสุดมากที่สุด: ${formatDate(drawdown.peak_date, era)} ถึง ${formatDate(drawdown.trough_date, era)}`
        : "ร่วงจากจุดสูงสุดมากที่สุดเท่าไร (ช่วงนี้ไม่เคยต่ำกว่าจุดสูงสุด)"),
    figure("current_drawdown", "ต่ำกว่าจุดสูงสุดล่าสุด", drawdown?.current_dd_pct, (value) => percent(value),
      "จุดสูงสุดไม่เป็นบวก จึงคิดเป็นร้อยละไม่ได้",
      drawdown ? `ตอนนี้ต่ำกว่าจุดสูงสุดเมื่อ ${formatDate(drawdown.current_peak_date, era)} อยู่เท่าไร` : undefined),
    figure("beta", `เบต้าเทียบกับ ${risk.benchmark_ticker ?? "ดัชนี"}`, risk.beta_vs_benchmark, ratioText,
      "วันที่มีทั้งมูลค่าพอร์ตและราคาดัชนีไม่พอ (ต้องมากกว่า 5 วัน) หรือดัชนีไม่เคลื่อนไหว",
      "ขึ้นลงตามดัชนีแค่ไหน: 1 = เท่าดัชนี ต่ำกว่า 1 = แกว่งน้อยกว่า", false),
  ];
}

// The comparison figures under the benchmark chart.
export function benchmarkFigures(comparison: BenchmarkComparison): Figure[] {
  const oneDay = comparison.days === 0 ? ONE_DAY : "";
  const noBenchmark = "ไม่มีผลตอบแทนของดัชนีในช่วงนี้";
  return [
    figure("portfolio_twr", "พอร์ต (TWR)", comparison.portfolio_twr, (value) => fractionPercent(value), "คำนวณไม่ได้จากข้อมูลช่วงนี้"),
    figure("benchmark_return", comparison.benchmark_label ?? "ดัชนี", comparison.benchmark_total_return, (value) => fractionPercent(value), noBenchmark),
    figure("alpha_total", "Alpha (ส่วนต่างทั้งช่วง)", comparison.alpha_total, (value) => fractionPercent(value), noBenchmark),
    figure("alpha_annualized", "Alpha ต่อปี", comparison.alpha_annualized, (value) => fractionPercent(value), oneDay || noBenchmark),
    figure("tracking_error", "Tracking error ต่อปี", comparison.tracking_error_annualized, (value) => share(value * 100, 2),
      "มีคู่วันที่ของพอร์ตกับดัชนีไม่พอ", undefined, false),
  ];
}

// The Thai text for the server's reason that a comparison or the risk figures are missing.
export function analysisErrorText(error: string): string {
  if (error === "not enough snapshots") return "ต้องมีประวัติอย่างน้อย 2 วันในช่วงนี้จึงเปรียบเทียบได้";
  if (error === "no benchmark data") return "ไม่มีราคาของดัชนีเปรียบเทียบในช่วงนี้ (ตลาดปิด หรือดึงข้อมูลไม่ได้)";
  if (error === "alignment failed") return "จับคู่วันที่ของพอร์ตกับดัชนีไม่ได้";
  if (error.startsWith("unknown benchmark")) return "ไม่รู้จักดัชนีเปรียบเทียบนี้";
  if (error.startsWith("not enough snapshots")) return RISK_NOT_ENOUGH;
  return "คำนวณไม่ได้ในขณะนี้";
}

export interface BenchmarkChoice {
  key: string;
  label: string;
  // The ticker beta is measured against (the blend has none of its own: its larger part).
  betaTicker: string;
}

export const BENCHMARKS: BenchmarkChoice[] = [
  { key: "ACWI", label: "MSCI ACWI (หุ้นทั่วโลก)", betaTicker: "ACWI" },
  { key: "VT", label: "Vanguard Total World", betaTicker: "VT" },
  { key: "SPY", label: "S&P 500", betaTicker: "SPY" },
  { key: "SET", label: "ดัชนี SET", betaTicker: "^SET.BK" },
  { key: "60_40", label: "60/40 (หุ้นโลก 60% + ตราสารหนี้ 40%)", betaTicker: "ACWI" },
];
