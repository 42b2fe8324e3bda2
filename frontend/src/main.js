// Start-up: wire the controls, then load the portfolio, gold prices, settings and version.

const QUIET_RELOAD_MS = 5 * 60 * 1000;

function wireHoldingActions() {
  byId("holdings-body").addEventListener("click", (event) => {
    const button = event.target.closest("button[data-action]");
    if (!button) return;
    const holding = findHolding(Number(button.dataset.id));
    if (holding) runHoldingAction(button.dataset.action, holding);
  });
}

function start() {
  wireCloseButtons();
  setUpHoldingForm();
  setUpTradeDialogs();
  setUpSettings();
  setUpFooter();
  routeOutwardLinks();
  wireHoldingActions();
  byId("add-holding").addEventListener("click", () => openHoldingForm(null));
  byId("refresh-prices").addEventListener("click", () => loadPortfolio({ fresh: true }));
  byId("gold-reload").addEventListener("click", loadGold);

  loadPortfolio();
  loadGold();
  loadSettings();
  loadVersion();
  checkForUpdate();
  // The server refreshes stale prices in the background; pick the result up now and then.
  setInterval(() => {
    if (!document.querySelector("dialog[open]")) loadPortfolio({ quiet: true });
  }, QUIET_RELOAD_MS);
}

start();
