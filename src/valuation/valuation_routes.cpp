// The portfolio endpoints of holdings, valuation and trades: the payload (summary), the
// views, the holding writes, buy, sell, swap and the transaction list.
#include "http/router.h"
#include "valuation/holdings.h"
#include "valuation/portfolio_cache.h"
#include "valuation/rows.h"
#include "valuation/schemas.h"
#include "valuation/trades.h"

namespace nuvra {
namespace {

// Figures keep their stored signs, so a buy answers with a negative amount and a sell with
// negative units. The optional ones go through row_columns::to_json because an ordered trade may
// lack them.
Json trade_result(const Transaction& row) {
  return Json{{"id", row.id},
              {"state", row.state},
              {"units", row_columns::to_json(row.units)},
              {"nav_used", row_columns::to_json(row.nav_used)},
              {"amount_native", row_columns::to_json(row.amount_native)}};
}

// The price is published as "nav" here but as "nav_used" in trade_result. There is no amount,
// because swap rows carry none; the outgoing leg has negative units.
Json swap_leg(const Transaction& row) {
  return Json{{"id", row.id},
              {"holding_id", row.holding_id},
              {"units", row_columns::to_json(row.units)},
              {"nav", row_columns::to_json(row.nav_used)}};
}

// Starts from the whole row and removes one member, so whatever else row_json yields becomes part
// of the public answer.
Json transaction_item(const Transaction& row) {
  Json item = row_json(row);
  item.erase("updated_at");
  return item;
}

// An SQL placeholder cannot stand for a table name, so the name is joined into the text; pass
// fixed names only, never request data. COUNT without GROUP BY yields one row even for an empty
// table, so the value can be read straight after the step.
std::int64_t count_rows(Session& session, const char* table) {
  auto statement = session.prepare(std::string("SELECT COUNT(*) AS n FROM ") + table);
  statement.step();
  return statement.get_int("n");
}

// The handlers hold the app by reference, so it must outlive the router. Those that write validate
// the body first and hand the validated form on, because the trade and holding functions rely on
// it.
void mount_valuation(Router& router, App& app) {
  router.get("/api/portfolio/summary", [&app](RequestContext& context) {
    // The cache entry brings its own answer text, so no JSON is built here; "fresh" is off unless
    // the client asks for it.
    auto entry = app.service<PortfolioCache>().get_portfolio_payload(context.query_bool("fresh", false));
    return Reply::shared(entry->answer(), "application/json");
  });
  router.get("/api/portfolio/holdings", [&app](RequestContext& context) {
    auto entry = app.service<PortfolioCache>().list_holdings(context.query_bool("fresh", false));
    return Reply::shared(entry->answer(), "application/json");
  });
  router.post("/api/portfolio/holdings", [&app](RequestContext& context) {
    Json request = validate(schemas::HoldingCreate(), context.json_body());
    Holding holding = create_holding(app, context.db(), request);
    return Reply::json(Json{{"id", holding.id}, {"symbol", holding.symbol}, {"display_name", holding.display_name}}, 201);
  });
  router.patch("/api/portfolio/holdings/{holding_id}", [&app](RequestContext& context) {
    std::int64_t holding_id = context.path_int("holding_id");
    Json request = validate(schemas::HoldingUpdate(), context.json_body());
    Holding holding = update_holding(app, context.db(), holding_id, request);
    return Json{{"id", holding.id}, {"symbol", holding.symbol}};
  });
  router.del("/api/portfolio/holdings/{holding_id}", [&app](RequestContext& context) {
    delete_holding(app, context.db(), context.path_int("holding_id"));
    return Reply::empty(204);
  });
  router.post("/api/portfolio/holdings/{holding_id}/buy", [&app](RequestContext& context) {
    std::int64_t holding_id = context.path_int("holding_id");
    Json request = validate(schemas::BuyRequest(), context.json_body());
    return trade_result(record_buy(app, context.db(), holding_id, request));
  });
  router.post("/api/portfolio/holdings/{holding_id}/sell", [&app](RequestContext& context) {
    std::int64_t holding_id = context.path_int("holding_id");
    Json request = validate(schemas::SellRequest(), context.json_body());
    return trade_result(record_sell(app, context.db(), holding_id, request));
  });
  router.post("/api/portfolio/swap", [&app](RequestContext& context) {
    Json request = validate(schemas::SwapRequest(), context.json_body());
    // Both rows carry the same pair id, so taking it from the outgoing one is enough.
    auto [out, in] = record_swap(app, context.db(), request);
    return Json{{"swap_pair_id", row_columns::to_json(out.swap_pair_id)}, {"out", swap_leg(out)}, {"in", swap_leg(in)}};
  });
  router.get("/api/portfolio/transactions", [](RequestContext& context) {
    std::optional<std::int64_t> holding_id;
    // Without the parameter the optional stays empty, which list_transactions reads as every
    // holding; a default such as 0 would instead filter on a holding with that id.
    if (context.query("holding_id")) holding_id = context.query_int("holding_id", std::nullopt);
    // A negative limit becomes 0 in list_transactions and gives an empty list.
    auto rows = list_transactions(context.db(), holding_id, context.query_int("limit", 200));
    Json items = Json::array();
    for (const auto& row : rows) items.push_back(transaction_item(row));
    return Json{{"transactions", std::move(items)}};
  });
  router.get("/api/portfolio/health/counts", [](RequestContext& context) {
    Session& session = context.db();
    return Json{{"holdings", count_rows(session, "holdings")},
                {"fund_master", count_rows(session, "fund_master")},
                {"transactions", count_rows(session, "transactions")}};
  });
}

// Constructing this static object is what hands mount_valuation to the route registry; the
// function has no direct caller here.
const RouteGroupRegistration registration(50, "valuation", mount_valuation);

}  // namespace
}  // namespace nuvra
