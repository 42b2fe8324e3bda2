// The portfolio against a market benchmark over the chosen period, both rebased to 100,
// with alpha and tracking error. Index points are not amounts, so hiding amounts leaves
// this chart as it is.
import { endpoints } from "../../api/endpoints.ts";
import { ChartCanvas, themeColor } from "../../components/Chart.ts";
import { DetailDisclosure, FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { useLoad } from "../../components/useLoad.ts";
import { formatDate } from "../../format/dates.ts";
import { decimal } from "../../format/numbers.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { analysisErrorText, benchmarkFigures, BENCHMARKS } from "./figures.ts";
import { FigureList } from "./FigureList.ts";
import type { Period } from "./periods.ts";
import { onSharedDates } from "./series.ts";

export function BenchmarkPanel({ period, benchmark, onBenchmark, version }: {
  period: Period; benchmark: string; onBenchmark: (key: string) => void; version: number;
}) {
  const { era } = useStore(preferences);
  const load = useLoad(() => endpoints.benchmark(benchmark, period), [benchmark, period, version]);
  const comparison = load.data;
  const shared = onSharedDates(comparison?.portfolio ?? [], comparison?.benchmark_series ?? []);
  const name = BENCHMARKS.find((choice) => choice.key === benchmark)?.label ?? benchmark;
  const last = (values: Array<number | null>) => [...values].reverse().find((value) => value !== null) ?? null;
  return html`<section class="panel" aria-labelledby="benchmark-title" data-testid="benchmark-panel">
    <div class="panel-head">
      <h2 id="benchmark-title">เทียบกับดัชนี (เริ่มที่ 100)</h2>
      <label class="inline-field">ดัชนี
        <select data-testid="benchmark-select" value=${benchmark} onChange=${(event: Event) => onBenchmark((event.target as HTMLSelectElement).value)}>
          ${BENCHMARKS.map((choice) => html`<option key=${choice.key} value=${choice.key}>${choice.label}</option>`)}
        </select>
      </label>
    </div>
    <${FailureNotice} failure=${load.failure} prefix="โหลดการเปรียบเทียบไม่ได้: " />
    ${load.loading && !comparison ? html`<div class="skeleton-chart" aria-hidden="true"></div>` : null}
    ${comparison?.error
      ? html`<div class="notice info" data-testid="benchmark-error"><p>${analysisErrorText(comparison.error)}</p>
          <${DetailDisclosure} detail=${comparison.error} /></div>`
      : null}
    ${shared.dates.length > 1
      ? html`<${ChartCanvas}
          label=${`พอร์ตเทียบกับ ${name} ตั้งแต่ ${formatDate(shared.dates[0], era)}: พอร์ต ${decimal(last(shared.first))}, ดัชนี ${decimal(last(shared.second))} (เริ่มที่ 100)`}
          testId="benchmark-chart"
          deps=${[shared.dates.length, shared.dates[0], shared.dates[shared.dates.length - 1], last(shared.second), era]}
          config=${() => ({
            type: "line",
            data: {
              labels: shared.dates.map((date) => formatDate(date, era)),
              datasets: [
                { label: "พอร์ต", data: shared.first, borderColor: themeColor("--accent", "#1d4ed8"), pointRadius: 0, borderWidth: 2, spanGaps: true },
                { label: name, data: shared.second, borderColor: "#d97706", pointRadius: 0, borderWidth: 2, spanGaps: true },
              ],
            },
            options: {
              interaction: { mode: "index", intersect: false },
              plugins: { legend: { display: true, position: "bottom" } },
              scales: { x: { ticks: { maxTicksLimit: 6 } } },
            },
          })}
        />`
      : null}
    ${comparison && !comparison.error ? html`<${FigureList} label="ผลตอบแทนเทียบดัชนี" testId="benchmark-figures" figures=${benchmarkFigures(comparison)} />` : null}
    ${load.loading && comparison ? html`<${SkeletonLines} lines=${1} />` : null}
  </section>`;
}
