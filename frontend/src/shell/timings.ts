// Contract: the page's own measurements, read by the end-to-end tests from
// `window.nuvraTimings`: `firstOverview` (ms from navigation start until the overview first
// showed the portfolio's figures) and `switches` (ms from a hash change until the frame
// after the new screen rendered).

interface Timings {
  firstOverview: number | null;
  switches: Array<{ route: string; ms: number }>;
}

declare global {
  interface Window {
    nuvraTimings: Timings;
  }
}

const timings: Timings = { firstOverview: null, switches: [] };
if (typeof window !== "undefined") window.nuvraTimings = timings;

let switchStart: number | null = null;

export function markSwitchStart(): void {
  switchStart = performance.now();
}

export function markScreenShown(routeName: string): void {
  if (switchStart === null) return;
  const started = switchStart;
  switchStart = null;
  requestAnimationFrame(() => timings.switches.push({ route: routeName, ms: performance.now() - started }));
}

export function markOverviewFigures(): void {
  if (timings.firstOverview !== null) return;
  requestAnimationFrame(() => {
    if (timings.firstOverview === null) timings.firstOverview = performance.now();
  });
}
