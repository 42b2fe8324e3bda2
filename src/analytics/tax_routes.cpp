// The tax-shelter, realised-gain, withholding and alert endpoints.
#include "analytics/alerts_list.h"
#include "analytics/tax_realized.h"
#include "analytics/tax_shelters.h"
#include "http/router.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {
namespace {

// The handlers keep a reference to app, so they may run only while it lives.
void mount_tax_and_alerts(Router& router, App& app) {
  const std::string base = "/api/portfolio";
  router.get(base + "/tax/shelter-status", [&app](RequestContext&) {
    auto views = app.service<PortfolioCache>().list_holdings();
    return shelter_status(app, views->views, app.clock().today());
  });
  router.put(base + "/tax/shelter/{holding_id}", [&app](RequestContext& context) {
    return put_shelter(app, context.path_int("holding_id"), context.json_body());
  });
  router.get(base + "/tax/realized", [&app](RequestContext& context) {
    std::optional<int> year;
    // The year is read only when the query has one; otherwise the optional stays empty, which asks
    // for the sales of every year.
    if (context.query("year")) year = static_cast<int>(context.query_int("year", std::nullopt, 1900, 2999));
    // Hands on the string RealizedAnswers shares, already JSON text, so nothing is parsed or built
    // again here.
    return Reply::shared({app.service<RealizedAnswers>().answer(context.db(), year)}, "application/json");
  });
  router.get(base + "/tax/withholding", [](RequestContext& context) { return withholding_list(context.db()); });
  router.get(base + "/alerts", [&app](RequestContext& context) {
    auto views = app.service<PortfolioCache>().list_holdings();
    return Reply::text(alerts_answer_text(collect_alerts(app, context.db(), views->views, app.clock().today())),
                       "application/json");
  });
}

// Constructed during static initialisation, which registers the group without a call from
// elsewhere in the program.
const RouteGroupRegistration registration(50, "tax-alerts", mount_tax_and_alerts);

}  // namespace
}  // namespace nuvra
