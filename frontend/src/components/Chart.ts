// Contract: donut, bar and line charts on Chart.js (only the parts these charts use are
// registered, to keep the bundle small). Colours of axes and text follow the theme; a
// chart is drawn again when its data or the theme changes. Each chart has a text
// alternative (`label`) for screen readers; its numbers are also on the page as text.
// After each draw the canvas carries `data-points` (the number of points of each data set,
// comma-separated) and `data-draws` (how many times it was drawn), so a test can tell that
// a chart has data and was drawn again.
import {
  ArcElement,
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  DoughnutController,
  Filler,
  LinearScale,
  LineController,
  LineElement,
  PointElement,
  Tooltip,
  type ChartConfiguration,
} from "chart.js";
import { useEffect, useRef } from "preact/hooks";
import { preferences } from "../state/preferences.ts";
import { useStore } from "../state/store.ts";
import { html } from "./html.ts";

Chart.register(
  ArcElement,
  BarController,
  BarElement,
  CategoryScale,
  DoughnutController,
  Filler,
  LinearScale,
  LineController,
  LineElement,
  PointElement,
  Tooltip,
);

export function themeColor(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

export interface ChartProps {
  label: string;
  config: () => ChartConfiguration;
  // Redraw when any of these change.
  deps: unknown[];
  height?: number;
  onSlice?: (index: number) => void;
  testId?: string;
}

export function ChartCanvas({ label, config, deps, height = 220, onSlice, testId }: ChartProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const { theme } = useStore(preferences);

  useEffect(() => {
    if (!canvas.current) return;
    Chart.defaults.color = themeColor("--muted", "#64748b");
    Chart.defaults.borderColor = themeColor("--line", "#e2e8f0");
    Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
    const settings = config();
    settings.options = {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      ...settings.options,
      onClick: onSlice
        ? (_event, elements) => {
            const first = elements[0];
            if (first) onSlice(first.index);
          }
        : undefined,
    };
    const chart = new Chart(canvas.current, settings);
    const drawn = canvas.current.dataset;
    drawn.points = settings.data.datasets.map((set) => set.data.length).join(",");
    drawn.draws = String(Number(drawn.draws ?? 0) + 1);
    return () => chart.destroy();
  }, [...deps, theme, document.documentElement.dataset.theme]);

  return html`<div class="chart" data-testid=${testId} style=${{ height: `${height}px` }}>
    <canvas ref=${canvas} role="img" aria-label=${label}></canvas>
  </div>`;
}
