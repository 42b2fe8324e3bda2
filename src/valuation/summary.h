// The portfolio summary: totals and net worth, the breakdown by asset type with daily
// change and yield, the income cards and the monthly cash flow, computed from the holding
// views plus the side ledgers (through the seams of valuation/sources.h).
//
// Contract: amounts are THB and never rounded except where the summary's shape says so
// (whole-baht card and cash-flow figures are integers). Each enrichment step runs on its
// own: a failure logs "summary: {step} enrichment failed: {error}" and leaves that step's
// fields out. Without a session only the fields that come from the views are filled.
#pragma once

#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "store/database.h"
#include "valuation/holding_view_list.h"
#include "valuation/sources.h"

namespace nuvra {

struct SummaryInputs {
  Json fx_rates = Json::object();  // the live rate cache, published as `fx_rates`
  EffectiveRates effective_rates;  // the rates valuation used, fallbacks included
  CivilDate today;
  const ValuationSources* sources = nullptr;  // null: the registered ones
};

Json summarize_portfolio(App& app, const HoldingViewList& views, Session* session, const SummaryInputs& inputs);

}  // namespace nuvra
