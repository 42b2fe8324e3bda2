// Fund insights (each Thai fund's factsheet in short: fees, top five, allocation,
// performance, dividend policy) and the market-value-weighted expense ratio of the funds.
//
// Contract: funds are the mutual-fund holdings of the cached views that have a project id;
// factsheets come through FactsheetProvider (its week-long cache; `force` passes through).
// A fund whose factsheet cannot be had is listed with null fees and empty lists (logged).
// Every divisor that can be zero gives null.
#pragma once

#include "context/app.h"
#include "core/json.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

Json fund_insights(App& app, const ViewsEntry& views, bool force);
Json fund_expense_ratios(App& app, const ViewsEntry& views);

}  // namespace nuvra
