// Contract: pure shaping of dated series for the history charts. Two series on one chart
// share one list of dates (the union, in date order); a date one series lacks is null
// there, which the chart bridges, so nothing is ever plotted as 0 for want of data.
import type { DatedValue } from "../../api/types.ts";

export interface SharedAxis {
  dates: string[];
  first: Array<number | null>;
  second: Array<number | null>;
}

export function onSharedDates(first: readonly DatedValue[], second: readonly DatedValue[]): SharedAxis {
  const dates = [...new Set([...first, ...second].map((point) => point.date))].sort();
  const valuesOf = (series: readonly DatedValue[]) => {
    const byDate = new Map(series.map((point) => [point.date, point.value]));
    return dates.map((date) => {
      const value = byDate.get(date);
      return typeof value === "number" && Number.isFinite(value) ? value : null;
    });
  };
  return { dates, first: valuesOf(first), second: valuesOf(second) };
}

export interface Movement {
  start: number;
  end: number;
  flows: number;
  // The change that is not money put in or taken out.
  gain: number;
}

// Start and end values of a value series and the net flows after its first date.
export function movementOf(series: ReadonlyArray<{ value: number; flow: number }>): Movement | null {
  if (!series.length) return null;
  const start = series[0]!.value;
  const end = series[series.length - 1]!.value;
  const flows = series.slice(1).reduce((sum, point) => sum + (Number.isFinite(point.flow) ? point.flow : 0), 0);
  return { start, end, flows, gain: end - start - flows };
}
