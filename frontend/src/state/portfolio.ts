// Contract: the portfolio payload shared by every screen. A reload asked for while one runs
// is not dropped: after a write the page must show the new state, so the latest request
// runs once the current one is done. `receivedAt` is when this page got the payload.
import { failureOf } from "../api/client.ts";
import { endpoints } from "../api/endpoints.ts";
import type { Failure } from "../api/errors.ts";
import type { HoldingView, Payload } from "../api/types.ts";
import { Store } from "./store.ts";

export interface PortfolioState {
  payload: Payload | null;
  loading: boolean;
  refreshing: boolean;
  failure: Failure | null;
  receivedAt: Date | null;
}

export const portfolio = new Store<PortfolioState>({
  payload: null,
  loading: false,
  refreshing: false,
  failure: null,
  receivedAt: null,
});

let running: Promise<void> | null = null;
let pending: { fresh: boolean } | null = null;

async function fetchOnce(fresh: boolean): Promise<void> {
  portfolio.update((state) => ({ ...state, loading: true, refreshing: fresh }));
  try {
    const payload = await endpoints.summary(fresh);
    portfolio.set({ payload, loading: false, refreshing: false, failure: null, receivedAt: new Date() });
  } catch (error) {
    portfolio.update((state) => ({ ...state, loading: false, refreshing: false, failure: failureOf(error) }));
  }
}

export async function loadPortfolio(options: { fresh?: boolean } = {}): Promise<void> {
  const fresh = options.fresh === true;
  if (running) {
    pending = { fresh: fresh || (pending?.fresh ?? false) };
    return running;
  }
  running = (async () => {
    await fetchOnce(fresh);
    while (pending) {
      const next = pending;
      pending = null;
      await fetchOnce(next.fresh);
    }
  })();
  try {
    await running;
  } finally {
    running = null;
  }
}

export function holdingsOf(state: PortfolioState): HoldingView[] {
  return state.payload?.holdings ?? [];
}

export function findHolding(id: number): HoldingView | null {
  return holdingsOf(portfolio.get()).find((holding) => holding.id === id) ?? null;
}
