// The sector, look-through and fund-fee endpoints.
#include "analytics/answer_cache.h"
#include "analytics/sectors.h"
#include "analytics/sectors_funds.h"
#include "http/router.h"
#include "providers/factsheet_provider.h"

namespace nuvra {
namespace {

// Connects the sector, look-through and fund-fee URLs to the functions that compute their answers.
// The sector breakdown, fund insights and fund fees go through AnswerCache, which gets a name, a
// text of the inputs beyond the holding views, and a function that builds the answer. The refresh,
// override and look-through endpoints call their service directly each time.
void mount_sectors(Router& router, App& app) {
  router.get("/api/portfolio/sectors", [&app](RequestContext& context) {
    // The date is an input because cached labels go stale with age alone: the same file can give
    // other sectors tomorrow. The two versions stand for the label file and the factsheets, so a
    // change in either asks for a new answer.
    std::string inputs = iso_date(app.clock().today()) + " " + sector_meta_version(app) + " " +
                         app.service<FactsheetProvider>().cache_version();
    return app.service<AnswerCache>().reply("sectors", inputs, [&](const auto& views, AnswerLife& life) {
      bool asked_outside = false;
      Json answer = sector_breakdown(app, context.db(), *views, asked_outside);
      // An answer that needed an outside source is not kept, so the next request tries again.
      life.keep = !asked_outside;
      return answer;
    });
  });
  router.post("/api/portfolio/sectors/refresh",
              [&app](RequestContext& context) { return refresh_sectors(app, context.db()); });
  router.put("/api/portfolio/sectors/{holding_id}", [&app](RequestContext& context) {
    return set_sector_override(app, context.db(), context.path_int("holding_id"), context.json_value());
  });
  router.del("/api/portfolio/sectors/{holding_id}", [&app](RequestContext& context) {
    return delete_sector_override(app, context.path_int("holding_id"));
  });
  router.get("/api/portfolio/funds/{holding_id}/lookthrough", [&app](RequestContext& context) {
    return holding_lookthrough(app, context.db(), context.path_int("holding_id"));
  });
  // A forced insight fetches every factsheet again, so it is never served from memory.
  router.get("/api/portfolio/funds/insights", [&app](RequestContext& context) {
    bool force = context.query_bool("force", false);
    std::string inputs = app.service<FactsheetProvider>().cache_version();
    return app.service<AnswerCache>().reply("fund insights", inputs, [&](const auto& views, AnswerLife& life) {
      life.keep = !force;
      return fund_insights(app, *views, force);
    });
  });
  router.get("/api/portfolio/funds/ter", [&app](RequestContext&) {
    // The fees are computed from the views and the factsheets, so the factsheet version is the one
    // input to add here.
    std::string inputs = app.service<FactsheetProvider>().cache_version();
    return app.service<AnswerCache>().reply("fund fees", inputs,
                                            [&](const auto& views, AnswerLife&) { return fund_expense_ratios(app, *views); });
  });
}

const RouteGroupRegistration sectors_routes(50, "analytics-sectors", mount_sectors);

}  // namespace
}  // namespace nuvra
