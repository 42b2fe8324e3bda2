// The tax-and-alerts section: tax shelters, realised gains, alerts, the core-satellite
// split and bonds as tabs; the tab and the year live in the hash (#/tax?tab=realized&year=2025).
import { html } from "../../../components/html.ts";
import { preferences } from "../../../state/preferences.ts";
import { useStore } from "../../../state/store.ts";
import { navigate, route } from "../../../shell/router.ts";
import { AlertsTab } from "../alerts/AlertsTab.ts";
import { BondsTab } from "../bonds/BondsTab.ts";
import { CoreSatelliteTab } from "../core-satellite/CoreSatelliteTab.ts";
import { RealizedTab } from "./RealizedTab.ts";
import { ShelterTab } from "./ShelterTab.ts";

const TABS = [
  ["shelters", "สิทธิภาษี"],
  ["realized", "กำไรที่ขายแล้ว"],
  ["alerts", "การแจ้งเตือน"],
  ["core-satellite", "Core-Satellite"],
  ["bonds", "พันธบัตร"],
] as const;
type Tab = (typeof TABS)[number][0];

export function TaxSection() {
  const { params } = useStore(route);
  const { era } = useStore(preferences);
  const tab: Tab = (TABS.find(([name]) => name === params.tab)?.[0]) ?? "shelters";
  const year = Number(params.year) || new Date().getFullYear();
  const open = (name: Tab, extra: Record<string, string> = {}) => navigate("tax", { tab: name, ...extra });
  return html`<div class="screen" data-screen="tax">
    <div class="chips" role="group" aria-label="หัวข้อ" data-testid="tax-tabs">
      ${TABS.map(([name, label]) => html`<button key=${name} type="button" data-tab=${name} class=${`chip ${name === tab ? "active" : ""}`}
        aria-pressed=${name === tab ? "true" : "false"} onClick=${() => open(name)}>${label}</button>`)}
    </div>
    ${tab === "shelters" ? html`<${ShelterTab} era=${era} />` : null}
    ${tab === "realized" ? html`<${RealizedTab} era=${era} year=${year} onYear=${(picked: number) => open("realized", { year: String(picked) })} />` : null}
    ${tab === "alerts" ? html`<${AlertsTab} />` : null}
    ${tab === "core-satellite" ? html`<${CoreSatelliteTab} />` : null}
    ${tab === "bonds" ? html`<${BondsTab} era=${era} />` : null}
  </div>`;
}
