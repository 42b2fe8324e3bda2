// The portfolio health score: five components (asset drift 30, concentration 20,
// currency 20, liquidity 15, sector 15), a grade, a traffic light and ranked rebalancing
// suggestions, each with the portfolio theory behind its rule.
//
// Contract: computed from its arguments alone (the views, their summary, the policy and
// the sector meta read once by the caller); no network, nothing stored. Every share with
// a zero divisor takes the component's empty form, never NaN.
#pragma once

#include <memory>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "valuation/holding_view_list.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

struct GradeBand {
  double min_score;
  const char* grade;
};
inline constexpr GradeBand GRADE_BANDS[] = {{85, "A"}, {70, "B"}, {55, "C"}, {40, "D"}};

std::string grade_of(double score);

Json compute_health(App& app, const HoldingViewList& holdings, const Json& summary, const Json& ips,
                    const Json& sector_meta);

// GET /health over these views: their summary, the stored policy and sector labels.
Json portfolio_health(App& app, std::shared_ptr<const ViewsEntry> views);

}  // namespace nuvra
