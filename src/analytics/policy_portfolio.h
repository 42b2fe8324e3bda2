// The portfolio as the policy, health and sector answers read it: the cached holding views
// and a summary built from them alone (no database enrichment, no network).
//
// Contract: `views` is the shared, immutable cache entry given (the cache recomputes only
// when it holds nothing fresh); `summary` carries the view-derived fields of the portfolio summary
// (totals and `by_asset_type`).
#pragma once

#include <memory>

#include "context/app.h"
#include "core/json.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

struct CachedPortfolio {
  std::shared_ptr<const ViewsEntry> views;
  Json summary;
};

CachedPortfolio cached_portfolio(App& app, std::shared_ptr<const ViewsEntry> views);

// The market value of one asset type in a summary (0 when the bucket is absent).
double bucket_value(const Json& summary, const std::string& asset_type);

}  // namespace nuvra
