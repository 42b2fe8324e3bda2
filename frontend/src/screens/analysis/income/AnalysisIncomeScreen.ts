// A stand-in section for the analysis screens of this branch: stress scenarios and the
// income calendar, until they become tabs of the analysis section.
import { html } from "../../../components/html.ts";
import { StressPanel } from "../stress/StressPanel.ts";
import { IncomeCalendarPanel } from "./IncomeCalendarPanel.ts";

export function AnalysisIncomeScreen() {
  return html`<div class="screen" data-testid="analysis-income-screen">
    <h1>การวิเคราะห์</h1>
    <${IncomeCalendarPanel} />
    <${StressPanel} />
  </div>`;
}
