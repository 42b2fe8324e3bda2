// The income endpoints: the income calendar and the fund-distribution back-fill.
#include "analytics/answer_cache.h"
#include "analytics/calendar_distributions.h"
#include "analytics/calendar_income.h"
#include "http/router.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {
namespace {

void mount_income(Router& router, App& app) {
  router.get("/api/portfolio/income/calendar", [&app](RequestContext& context) {
    auto months = static_cast<int>(context.query_int("months", 12, 1, CALENDAR_MAX_MONTHS));
    CivilDate today = app.clock().today();
    // The fund payments kept in the database change only through a build's own look-ups.
    std::string inputs = iso_date(today) + " " + std::to_string(months);
    return app.service<AnswerCache>().reply("income calendar", inputs, [&](const auto& views, AnswerLife& life) {
      return income_calendar(app, context.db(), views->views, rates_of_views(views->views), today, months, &life);
    });
  });
  router.post("/api/portfolio/distributions/backfill",
              [&app](RequestContext& context) { return backfill_all(app, context.db()); });
  router.post("/api/portfolio/distributions/backfill/{holding_id}", [&app](RequestContext& context) {
    return backfill_holding_by_id(app, context.db(), context.path_int("holding_id"));
  });
}

const RouteGroupRegistration income_routes(50, "income", mount_income);

}  // namespace
}  // namespace nuvra
