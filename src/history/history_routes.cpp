// The history and performance endpoints: the portfolio and per-holding series, snapshot
// writes, returns, the benchmark comparison and the risk figures.
#include "history/performance.h"
#include "history/snapshots.h"
#include "http/router.h"

namespace nuvra {
namespace {

// An optional ISO date from the query; anything else is refused input (422).
std::optional<CivilDate> query_date(RequestContext& context, const std::string& name) {
  // An absent parameter leaves that side of the range open, which is why it returns nullopt and
  // does not throw.
  auto text = context.query(name);
  if (!text) return std::nullopt;
  auto day = parse_iso_date(*text);
  // The location array names the parameter at fault, for example ["query", "start"].
  if (!day) throw ValidationError(field_errors::type_error(Json::array({"query", name}), "date_parsing"));
  return day;
}

// Several handlers capture app by reference and run long after this function returns, so app must
// outlive the router. The two history handlers need only the session and capture nothing.
void mount_history(Router& router, App& app) {
  router.get("/api/portfolio/history", [](RequestContext& context) {
    auto start = query_date(context, "start");
    auto end = query_date(context, "end");
    return portfolio_history(context.db(), start, end);
  });
  router.get("/api/portfolio/holdings/{holding_id}/history", [](RequestContext& context) {
    std::int64_t holding_id = context.path_int("holding_id");
    auto start = query_date(context, "start");
    auto end = query_date(context, "end");
    return holding_history(context.db(), holding_id, start, end);
  });
  router.post("/api/portfolio/snapshot/write", [&app](RequestContext& context) {
    return write_snapshot(app, context.db());
  });
  router.post("/api/portfolio/snapshot/seed-synthetic", [&app](RequestContext& context) {
    // The range is checked on the wide integer before the cast to int below.
    auto days = context.query_int("days", 90, 0, SYNTHETIC_MAX_DAYS);
    return seed_synthetic_history(app, static_cast<int>(days));
  });
  router.get("/api/portfolio/returns", [&app](RequestContext& context) {
    auto period = context.query("period");
    // With a period the answer is one bare returns object; without one it is an object whose
    // "periods" member holds one entry per period.
    if (period) return period_returns(app, context.db(), context.query_text("period", std::nullopt));
    return Json{{"periods", all_periods(app, context.db())}};
  });
  router.get("/api/portfolio/benchmark", [&app](RequestContext& context) {
    // The lower length limit is 0 here but 1 for the risk ticker below.
    auto key = context.query_text("benchmark", "ACWI", 0, BENCHMARK_TEXT_LIMIT);
    auto period = context.query_text("period", "YTD");
    return compare_benchmark(app, context.db(), key, period);
  });
  router.get("/api/portfolio/risk", [&app](RequestContext& context) {
    auto period = context.query_text("period", "MAX");
    auto ticker = context.query_text("benchmark", "ACWI", 1, BENCHMARK_TEXT_LIMIT);
    return compute_risk(app, context.db(), period, ticker);
  });
}

// mount_history has internal linkage, so this constant, built during static initialisation, is
// what carries it out of the file.
const RouteGroupRegistration history_routes(50, "history", mount_history);

}  // namespace
}  // namespace nuvra
