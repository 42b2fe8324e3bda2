// The analysis section: one tab per analysis, the chosen one in the address
// (#/analysis?tab=health) so a reload keeps it. Each tab is its own component that loads
// its own data when shown.
import type { ComponentType } from "preact";
import { html } from "../../components/html.ts";
import { hrefFor, route } from "../../shell/router.ts";
import { useStore } from "../../state/store.ts";
import { HealthTab } from "./health/HealthTab.ts";
import { IncomeCalendarPanel } from "./income/IncomeCalendarPanel.ts";
import { PolicyTab } from "./policy/PolicyTab.ts";
import { SectorsTab } from "./sectors/SectorsTab.ts";
import { StressPanel } from "./stress/StressPanel.ts";

export interface AnalysisTab {
  key: string;
  label: string;
  component: ComponentType;
}

export const ANALYSIS_TABS: AnalysisTab[] = [
  { key: "policy", label: "นโยบายและ drift", component: PolicyTab },
  { key: "health", label: "สุขภาพพอร์ต", component: HealthTab },
  { key: "sectors", label: "กลุ่มอุตสาหกรรมและกองทุน", component: SectorsTab },
  { key: "income", label: "ปฏิทินรายได้", component: IncomeCalendarPanel },
  { key: "stress", label: "สถานการณ์จำลอง", component: StressPanel },
];

export function AnalysisScreen() {
  const { params } = useStore(route);
  const current = ANALYSIS_TABS.find((tab) => tab.key === params.tab) ?? ANALYSIS_TABS[0]!;
  const Tab = current.component;
  return html`<div class="screen" data-screen="analysis">
    <nav class="chips" aria-label="หัวข้อการวิเคราะห์" data-testid="analysis-tabs">
      ${ANALYSIS_TABS.map((tab) => html`<a key=${tab.key} href=${hrefFor("analysis", { tab: tab.key })} data-tab=${tab.key}
        class=${`chip ${tab.key === current.key ? "active" : ""}`} aria-current=${tab.key === current.key ? "page" : undefined}>${tab.label}</a>`)}
    </nav>
    <${Tab} key=${current.key} />
  </div>`;
}
