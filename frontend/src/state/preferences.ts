// Contract: the user's display choices (theme, hidden amounts, era of dates), kept in the
// web view's storage so they survive restarts. A storage that refuses (private mode, a
// full disk) only loses persistence, never the choice for this session.
import type { Era } from "../format/dates.ts";
import { Store } from "./store.ts";

export type ThemeChoice = "system" | "light" | "dark";

export interface Preferences {
  theme: ThemeChoice;
  hideAmounts: boolean;
  era: Era;
}

const KEY = "nuvra.preferences";
const DEFAULTS: Preferences = { theme: "system", hideAmounts: false, era: "ce" };

function load(): Preferences {
  try {
    const stored = JSON.parse(localStorage.getItem(KEY) ?? "{}") as Partial<Preferences>;
    return {
      theme: stored.theme === "light" || stored.theme === "dark" ? stored.theme : "system",
      hideAmounts: stored.hideAmounts === true,
      era: stored.era === "be" ? "be" : "ce",
    };
  } catch {
    return { ...DEFAULTS };
  }
}

export const preferences = new Store<Preferences>(load());

preferences.subscribe((value) => {
  try {
    localStorage.setItem(KEY, JSON.stringify(value));
  } catch {
    // Kept for this session only.
  }
});

export function setPreference<K extends keyof Preferences>(key: K, value: Preferences[K]): void {
  preferences.update((current) => ({ ...current, [key]: value }));
}

const darkQuery = typeof matchMedia === "function" ? matchMedia("(prefers-color-scheme: dark)") : null;

export function effectiveTheme(choice: ThemeChoice): "light" | "dark" {
  if (choice !== "system") return choice;
  return darkQuery?.matches ? "dark" : "light";
}

// Keeps <html data-theme> in step with the choice and, for "system", with the system.
export function applyTheme(): void {
  const apply = () => {
    document.documentElement.dataset.theme = effectiveTheme(preferences.get().theme);
    document.documentElement.dataset.hideAmounts = String(preferences.get().hideAmounts);
  };
  apply();
  preferences.subscribe(apply);
  darkQuery?.addEventListener("change", apply);
}
