// Contract: hash routes ("#/holdings?type=cash"), so reload and the back button keep the
// screen. An unknown or empty hash shows the overview. Each switch is timed from the hash
// change to the next frame after the new screen rendered (see shell/timings.ts).
import { Store } from "../state/store.ts";
import { markSwitchStart } from "./timings.ts";

export interface Route {
  name: string;
  params: Record<string, string>;
}

export const ROUTE_NAMES = ["overview", "holdings", "history", "analysis", "trades", "property", "ledgers", "foreign", "tax", "settings"] as const;
export type RouteName = (typeof ROUTE_NAMES)[number];

export function parseHash(hash: string): Route {
  const text = hash.replace(/^#\/?/, "");
  const [path = "", search = ""] = text.split("?", 2);
  const name = (ROUTE_NAMES as readonly string[]).includes(path) ? path : "overview";
  return { name, params: Object.fromEntries(new URLSearchParams(search)) };
}

export function hrefFor(name: RouteName, params: Record<string, string> = {}): string {
  const search = new URLSearchParams(params).toString();
  return `#/${name}${search ? `?${search}` : ""}`;
}

export const route = new Store<Route>(parseHash(typeof location === "undefined" ? "" : location.hash));

export function navigate(name: RouteName, params: Record<string, string> = {}): void {
  location.hash = hrefFor(name, params);
}

export function startRouter(): void {
  window.addEventListener("hashchange", () => {
    markSwitchStart();
    route.set(parseHash(location.hash));
  });
}
