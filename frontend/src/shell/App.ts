// The shell: the sidebar with one section per area that exists, the header with the price
// time, refresh and the theme and privacy switches, the current screen, the dialogs and
// the aria-live region for toasts.
import type { FunctionComponent } from "preact";
import { useEffect } from "preact/hooks";
import { ConfirmHost } from "../components/ConfirmDialog.ts";
import { html } from "../components/html.ts";
import { ToastRegion } from "../components/Toasts.ts";
import { clockTime, formatDateTime, relativeTime } from "../format/dates.ts";
import { ForeignScreen } from "../screens/foreign/ForeignScreen.ts";
import { HoldingForm } from "../screens/holding-form/HoldingForm.ts";
import { HoldingDetail } from "../screens/holdings/HoldingDetail.ts";
import { HoldingsScreen } from "../screens/holdings/HoldingsScreen.ts";
import { AnalysisScreen } from "../screens/analysis/AnalysisScreen.ts";
import { HistoryScreen } from "../screens/history/HistoryScreen.ts";
import { OverviewScreen } from "../screens/overview/OverviewScreen.ts";
import { SettingsScreen } from "../screens/settings/SettingsScreen.ts";
import { LedgersScreen } from "../screens/ledgers/LedgersScreen.ts";
import { TaxSection } from "../screens/analysis/tax/TaxSection.ts";
import { PropertyScreen } from "../screens/property/PropertyScreen.ts";
import { ForcedUpdate } from "../screens/about/UpdatePanel.ts";
import { SwapForm } from "../screens/trades/SwapForm.ts";
import { TradeForm } from "../screens/trades/TradeForm.ts";
import { TradesScreen } from "../screens/trades/TradesScreen.ts";
import { loadPortfolio, portfolio } from "../state/portfolio.ts";
import { effectiveTheme, preferences, setPreference } from "../state/preferences.ts";
import { useStore } from "../state/store.ts";
import { openDialog, showDialog } from "./dialogs.ts";
import { hrefFor, route, type RouteName } from "./router.ts";
import { markScreenShown } from "./timings.ts";

interface Section {
  name: RouteName;
  label: string;
  icon: string;
  screen: FunctionComponent;
}

// Areas whose API does not exist yet have no section; each adds its own here.
const SECTIONS: Section[] = [
  { name: "overview", label: "ภาพรวม", icon: "◔", screen: OverviewScreen },
  { name: "holdings", label: "สินทรัพย์", icon: "▤", screen: HoldingsScreen },
  { name: "history", label: "ประวัติและผลตอบแทน", icon: "↗", screen: HistoryScreen },
  { name: "analysis", label: "การวิเคราะห์", icon: "◎", screen: AnalysisScreen },
  { name: "trades", label: "รายการซื้อขาย", icon: "⇄", screen: TradesScreen },
  { name: "property", label: "อสังหาฯ ให้เช่า", icon: "⌂", screen: PropertyScreen },
  { name: "ledgers", label: "รายรับและหนี้สิน", icon: "☰", screen: LedgersScreen },
  { name: "foreign", label: "เงินลงทุนต่างประเทศ", icon: "✈", screen: ForeignScreen },
  { name: "tax", label: "ภาษีและการแจ้งเตือน", icon: "⚑", screen: TaxSection },
  { name: "settings", label: "ตั้งค่าและสำรองข้อมูล", icon: "⚙", screen: SettingsScreen },
];

function Sidebar({ current }: { current: string }) {
  return html`<nav class="sidebar" aria-label="เมนูหลัก">
    <div class="brand"><span class="logo" aria-hidden="true">N</span><span class="brand-name">Nuvra</span></div>
    <ul>
      ${SECTIONS.map((section) => html`<li key=${section.name}>
        <a href=${hrefFor(section.name)} class=${current === section.name ? "active" : ""} aria-current=${current === section.name ? "page" : undefined}>
          <span class="nav-icon" aria-hidden="true">${section.icon}</span><span>${section.label}</span>
        </a>
      </li>`)}
    </ul>
  </nav>`;
}

function PriceTime() {
  const state = useStore(portfolio);
  const { era } = useStore(preferences);
  if (state.refreshing) return html`<span class="muted small">กำลังดึงราคาล่าสุด…</span>`;
  if (state.loading && !state.payload) return html`<span class="muted small">กำลังโหลด…</span>`;
  // The payload's own time stamp when the server sends one; otherwise when it arrived.
  const stamp = state.payload?.ts ? new Date(state.payload.ts * 1000) : state.receivedAt;
  if (!stamp) return null;
  return html`<span class="muted small" data-testid="price-time" title=${formatDateTime(stamp, era)}>
    ราคา ณ ${clockTime(stamp)} (${relativeTime(stamp, new Date(), era)})</span>`;
}

function Header({ title }: { title: string }) {
  const prefs = useStore(preferences);
  const state = useStore(portfolio);
  const dark = effectiveTheme(prefs.theme) === "dark";
  return html`<header class="topbar">
    <h1>${title}</h1>
    <div class="actions">
      <${PriceTime} />
      <button type="button" class="secondary" disabled=${state.loading} onClick=${() => void loadPortfolio({ fresh: true })}>ดึงราคาล่าสุด</button>
      <button type="button" class="icon-button" data-testid="theme-switch" aria-pressed=${dark ? "true" : "false"}
        aria-label="โหมดมืด" title="สลับโหมดมืด" onClick=${() => setPreference("theme", dark ? "light" : "dark")}>${dark ? "☾" : "☀"}</button>
      <button type="button" class="icon-button" data-testid="privacy-switch" aria-pressed=${prefs.hideAmounts ? "true" : "false"}
        aria-label="ซ่อนจำนวนเงิน" title="ซ่อนจำนวนเงิน" onClick=${() => setPreference("hideAmounts", !prefs.hideAmounts)}>${prefs.hideAmounts ? "◌" : "◉"}</button>
      <button type="button" data-testid="add-holding" onClick=${() => showDialog({ kind: "holding", holding: null })}>+ เพิ่มสินทรัพย์</button>
    </div>
  </header>`;
}

function DialogHost() {
  const dialog = useStore(openDialog);
  if (!dialog) return null;
  const key = `${dialog.kind}-${dialog.holding?.id ?? "new"}`;
  switch (dialog.kind) {
    case "holding":
      return html`<${HoldingForm} key=${key} holding=${dialog.holding} />`;
    case "trade":
      return html`<${TradeForm} key=${`${key}-${dialog.side}`} holding=${dialog.holding} side=${dialog.side} />`;
    case "swap":
      return html`<${SwapForm} key=${key} holding=${dialog.holding} />`;
    case "detail":
      return html`<${HoldingDetail} key=${key} holding=${dialog.holding} />`;
  }
}

export function App() {
  const current = useStore(route);
  const section = SECTIONS.find((candidate) => candidate.name === current.name) ?? SECTIONS[0]!;
  useEffect(() => {
    markScreenShown(section.name);
    document.title = `${section.label} — Nuvra`;
  }, [section.name]);
  const Screen = section.screen;
  return html`<div class="layout">
    <${Sidebar} current=${section.name} />
    <div class="content">
      <${Header} title=${section.label} />
      <main id="main" tabindex="-1"><${Screen} /></main>
    </div>
    <${DialogHost} />
    <${ConfirmHost} />
    <${ForcedUpdate} />
    <${ToastRegion} />
  </div>`;
}
