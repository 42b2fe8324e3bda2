// Contract: a value series over time on the chart wrapper: the value as a filled line, an
// optional cost line, and money put in or taken out as bars on their own axis (only when
// there is any). With amounts hidden the amount axis and the tooltips show no figures and
// the text alternative names no amount.
import type { TooltipItem } from "chart.js";
import { HIDDEN_AMOUNT } from "../../components/Amount.ts";
import { ChartCanvas, themeColor } from "../../components/Chart.ts";
import { html } from "../../components/html.ts";
import { formatDate } from "../../format/dates.ts";
import { baht } from "../../format/numbers.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";

export interface ValuePoint {
  date: string;
  value: number;
  flow?: number;
  cost?: number;
}

const compact = new Intl.NumberFormat("th-TH", { notation: "compact", maximumFractionDigits: 1 });

export function ValueChart({ points, name, testId, height = 240 }: {
  points: ValuePoint[]; name: string; testId?: string; height?: number;
}) {
  const { era, hideAmounts } = useStore(preferences);
  const withFlows = points.some((point) => (point.flow ?? 0) !== 0);
  const withCost = points.some((point) => point.cost !== undefined);
  const first = points[0];
  const last = points[points.length - 1];
  const label = !first || !last
    ? `${name}: ไม่มีข้อมูล`
    : hideAmounts
      ? `${name} ${points.length} วัน ตั้งแต่ ${formatDate(first.date, era)} (ซ่อนจำนวนเงินอยู่)`
      : `${name} ${points.length} วัน จาก ${baht(first.value)} เมื่อ ${formatDate(first.date, era)} เป็น ${baht(last.value)} เมื่อ ${formatDate(last.date, era)}`;
  const amount = (item: TooltipItem<"line" | "bar">) =>
    `${item.dataset.label ?? ""}: ${hideAmounts ? HIDDEN_AMOUNT : baht(item.parsed.y)}`;
  return html`<${ChartCanvas}
    label=${label}
    testId=${testId}
    height=${height}
    deps=${[points.length, first?.date, last?.date, last?.value, era, hideAmounts]}
    config=${() => {
      const accent = themeColor("--accent", "#1d4ed8");
      const muted = themeColor("--muted", "#64748b");
      return {
        type: "line",
        data: {
          labels: points.map((point) => formatDate(point.date, era)),
          datasets: [
            { type: "line", label: "มูลค่า", data: points.map((point) => point.value), borderColor: accent,
              backgroundColor: `${accent}22`, fill: true, pointRadius: 0, borderWidth: 2, tension: 0.15 },
            ...(withCost
              ? [{ type: "line" as const, label: "ต้นทุน", data: points.map((point) => point.cost ?? null), borderColor: muted,
                  borderDash: [5, 4], pointRadius: 0, borderWidth: 1.5, fill: false }]
              : []),
            ...(withFlows
              ? [{ type: "bar" as const, label: "เงินเข้า/ออก", yAxisID: "flow", data: points.map((point) => point.flow ?? 0),
                  backgroundColor: points.map((point) => ((point.flow ?? 0) < 0 ? themeColor("--loss", "#c81e1e") : themeColor("--gain", "#15803d"))) }]
              : []),
          ],
        },
        options: {
          interaction: { mode: "index", intersect: false },
          plugins: { legend: { display: false }, tooltip: { callbacks: { label: amount } } },
          scales: {
            x: { ticks: { maxTicksLimit: 6, autoSkip: true } },
            y: { ticks: { display: !hideAmounts, callback: (value: string | number) => `฿${compact.format(Number(value))}` } },
            ...(withFlows
              ? { flow: { position: "right" as const, grid: { display: false }, ticks: { display: !hideAmounts,
                  callback: (value: string | number) => compact.format(Number(value)) } } }
              : {}),
          },
        },
      };
    }}
  />`;
}
