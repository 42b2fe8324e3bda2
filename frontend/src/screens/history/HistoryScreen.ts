// History and returns: the portfolio's value over the chosen period with the money put in
// or taken out, the returns of every period, the comparison with a benchmark and the risk
// figures. The period and the benchmark live in the address (#/history?period=1Y), so a
// reload keeps them.
import { endpoints } from "../../api/endpoints.ts";
import { failureOf } from "../../api/client.ts";
import { Amount } from "../../components/Amount.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { toast } from "../../components/Toasts.ts";
import { useLoad } from "../../components/useLoad.ts";
import { baht, gainClass, signedBaht } from "../../format/numbers.ts";
import { navigate, route } from "../../shell/router.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { useState } from "preact/hooks";
import { BenchmarkPanel } from "./BenchmarkPanel.ts";
import { BENCHMARKS } from "./figures.ts";
import { PERIOD_LABELS, periodOf, periodStart, type Period } from "./periods.ts";
import { PeriodChips } from "./PeriodChips.ts";
import { ReturnsTable } from "./ReturnsTable.ts";
import { RiskPanel } from "./RiskPanel.ts";
import { movementOf } from "./series.ts";
import { ValueChart } from "./ValueChart.ts";

function ValuePanel({ period, version, onWritten }: { period: Period; version: number; onWritten: () => void }) {
  const load = useLoad(() => endpoints.history(periodStart(period, new Date())), [period, version]);
  const [writing, setWriting] = useState(false);
  const points = (load.data?.series ?? []).map((point) => ({ date: point.date, value: point.total_mv_thb, flow: point.net_external_flow_thb }));
  const movement = movementOf(points);
  const write = () => {
    setWriting(true);
    endpoints.writeSnapshot().then(
      () => { setWriting(false); toast("บันทึกมูลค่าวันนี้แล้ว"); onWritten(); },
      (error: unknown) => { setWriting(false); const failure = failureOf(error); toast(failure.message, "error", failure.detail); },
    );
  };
  return html`<section class="panel" aria-labelledby="value-title" data-testid="value-panel">
    <div class="panel-head">
      <h2 id="value-title">มูลค่าพอร์ตและเงินเข้าออก · ${PERIOD_LABELS[period]}</h2>
      ${movement
        ? html`<span class="muted small" data-testid="value-movement">
            <${Amount} text=${baht(movement.start)} />${" → "}<${Amount} text=${baht(movement.end)} />
            ${" · เงินเข้า/ออก "}<${Amount} text=${signedBaht(movement.flows)} />
            ${" · กำไร/ขาดทุน "}<span class=${gainClass(movement.gain)}><${Amount} text=${signedBaht(movement.gain)} /></span></span>`
        : null}
    </div>
    <${FailureNotice} failure=${load.failure} prefix="โหลดประวัติไม่ได้: " />
    ${load.loading && !load.data ? html`<div class="skeleton-chart" aria-hidden="true"></div>` : null}
    ${load.data && points.length === 0
      ? html`<div class="empty" data-testid="history-empty">
          <p>ยังไม่มีประวัติในช่วงนี้ โปรแกรมบันทึกมูลค่าพอร์ตทุกวันเวลา 17:30 น.</p>
          <button type="button" class="secondary" disabled=${writing} onClick=${write}>บันทึกมูลค่าวันนี้</button>
        </div>`
      : null}
    ${points.length ? html`<${ValueChart} points=${points} name="มูลค่าพอร์ต" testId="value-chart" />` : null}
  </section>`;
}

export function HistoryScreen() {
  const { params } = useStore(route);
  const { era } = useStore(preferences);
  const period = periodOf(params.period);
  const benchmark = BENCHMARKS.find((choice) => choice.key === params.benchmark) ?? BENCHMARKS[0]!;
  // Bumped after a snapshot is written, so every panel reads again.
  const [version, setVersion] = useState(0);
  const returns = useLoad(() => endpoints.returns(), [version]);
  const go = (next: { period?: Period; benchmark?: string }) =>
    navigate("history", { period: next.period ?? period, benchmark: next.benchmark ?? benchmark.key });
  return html`<div class="screen" data-screen="history">
    <${PeriodChips} value=${period} label="ช่วงเวลา" testId="history-periods" onPick=${(next: Period) => go({ period: next })} />
    <${ValuePanel} period=${period} version=${version} onWritten=${() => setVersion((value) => value + 1)} />
    <section class="panel" aria-labelledby="returns-title">
      <div class="panel-head">
        <h2 id="returns-title">ผลตอบแทนตามช่วงเวลา</h2>
        <span class="muted small">TWR วัดฝีมือการลงทุนโดยตัดผลของเงินฝากถอน · MWR (IRR) วัดผลตอบแทนของเงินที่คุณใส่จริงตามจังหวะเวลา</span>
      </div>
      <${FailureNotice} failure=${returns.failure} prefix="โหลดผลตอบแทนไม่ได้: " />
      ${returns.data
        ? html`<${ReturnsTable} periods=${returns.data.periods} current=${period} era=${era} />`
        : returns.loading ? html`<${SkeletonLines} lines=${6} />` : null}
    </section>
    <div class="columns even">
      <${BenchmarkPanel} period=${period} benchmark=${benchmark.key} version=${version} onBenchmark=${(key: string) => go({ benchmark: key })} />
      <${RiskPanel} period=${period} ticker=${benchmark.betaTicker} version=${version} />
    </div>
  </div>`;
}
