// Start-up: theme first (no flash of the wrong one), then the shell, then the portfolio.
import "@fontsource/noto-sans-thai/thai-400.css";
import "@fontsource/noto-sans-thai/thai-600.css";
import "@fontsource/noto-sans-thai/latin-400.css";
import "@fontsource/noto-sans-thai/latin-600.css";
import "./styles/app.css";
import { render } from "preact";
import { html } from "./components/html.ts";
import { App } from "./shell/App.ts";
import { routeOutwardLinks } from "./shell/bridge.ts";
import { startRouter } from "./shell/router.ts";
import { loadPortfolio } from "./state/portfolio.ts";
import { applyTheme } from "./state/preferences.ts";

// The server refreshes stale prices in the background; pick the result up now and then.
const QUIET_RELOAD_MS = 5 * 60 * 1000;

applyTheme();
startRouter();
routeOutwardLinks();
render(html`<${App} />`, document.getElementById("app")!);
void loadPortfolio();
setInterval(() => {
  if (!document.querySelector("dialog[open]")) void loadPortfolio();
}, QUIET_RELOAD_MS);
