/*
 * Keeps one views entry together with a summary computed from that same entry, and reads per-type
 * market values out of such a summary.
 */
#include "analytics/policy_portfolio.h"

#include "analytics/policy_format.h"
#include "valuation/summary.h"

namespace nuvra {

CachedPortfolio cached_portfolio(App& app, std::shared_ptr<const ViewsEntry> views) {
  CachedPortfolio portfolio;
  portfolio.views = std::move(views);
  SummaryInputs inputs;
  inputs.today = app.clock().today();
  // The parameter was moved from above, so the views have to be read through portfolio.views.
  portfolio.summary = summarize_portfolio(app, portfolio.views->views, nullptr, inputs);
  return portfolio;
}

double bucket_value(const Json& summary, const std::string& asset_type) {
  const Json* buckets = json_member(summary, "by_asset_type");
  const Json* bucket = buckets ? json_member(*buckets, asset_type) : nullptr;
  return bucket ? number_member(*bucket, "market_value_thb") : 0.0;
}

}  // namespace nuvra
