// The endpoints of the foreign investment ledger, under /api/foreign-investment.
#include "foreign/ledger.h"
#include "foreign/request_limits.h"
#include "http/router.h"

namespace nuvra::foreign {
namespace {

constexpr const char* BASE = "/api/foreign-investment";

// The tail brings its own leading slash: "/transfer" gives "/api/foreign-investment/transfer".
std::string route(const char* tail) { return std::string(BASE) + tail; }

// Years the ledger can hold; beyond them a year filter means nothing.
std::optional<int> year_query(RequestContext& context) {
  // A missing year means no filter and must stay distinct from a number, so it is settled before
  // query_int applies the bounds.
  if (!context.query("year")) return std::nullopt;
  return static_cast<int>(context.query_int("year", std::nullopt, 1900, 2999));
}

// The handlers capture app by reference and run after this function returns, so the App must
// outlive the router. Those that take a body pass it through validate before calling the ledger,
// which relies on checked input.
void mount_foreign(Router& router, App& app) {
  router.get(route("/transfer"), [&app](RequestContext& context) {
    std::optional<int> year = year_query(context);
    // An absent limit is passed on as 0. The list arrives as several shared pieces, which the
    // reply takes as they are instead of joining them into one string.
    return Reply::shared(transfer_list(app, context.db(), year, context.query_int("limit", 0)), "application/json");
  });
  router.post(route("/transfer"), [&app](RequestContext& context) {
    Json request = validate(outbound_schema(), context.json_body());
    return transfer_json(create_outbound(app, context.db(), request));
  });
  router.post(route("/transfer/inbound/preview"), [&app](RequestContext& context) {
    Json request = validate(preview_schema(), context.json_body());
    // No row exists yet, so the preview object is answered directly and not through transfer_json.
    return preview_inbound(app, context.db(), request);
  });
  router.post(route("/transfer/inbound"), [&app](RequestContext& context) {
    Json request = validate(inbound_schema(), context.json_body());
    return transfer_json(create_inbound(app, context.db(), request));
  });
  router.patch(route("/transfer/{transfer_id}"), [&app](RequestContext& context) {
    std::int64_t transfer_id = context.path_int("transfer_id");
    Json request = validate(patch_schema(), context.json_body());
    return transfer_json(patch_transfer(app, context.db(), transfer_id, request));
  });
  router.post(route("/transfer/{transfer_id}/void"), [&app](RequestContext& context) {
    std::int64_t transfer_id = context.path_int("transfer_id");
    // The reason is optional, and so is the body that would carry it.
    Json request = validate(void_schema(), context.body().empty() ? Json::object() : context.json_body());
    return transfer_json(void_transfer(app, context.db(), transfer_id, request));
  });
  router.del(route("/transfer/{transfer_id}"), [&app](RequestContext& context) {
    std::int64_t transfer_id = context.path_int("transfer_id");
    delete_transfer(app, context.db(), transfer_id);
    // The row is gone by now, so the answer carries only its id: deleting transfer 7 gives
    // {"deleted": 7}.
    return Json{{"deleted", transfer_id}};
  });
  router.get(route("/cost-recovery"), [&app](RequestContext& context) {
    // The braces wrap the single kept answer as a list of one piece, the form Reply::shared also
    // gets from the transfer list.
    return Reply::shared({cost_recovery(app, context.db())}, "application/json");
  });
  router.get(route("/declared-summary"), [&app](RequestContext& context) {
    std::optional<int> year = year_query(context);
    return Reply::shared({declared_summary(app, context.db(), year)}, "application/json");
  });
}

// Constructing this object during static initialisation registers the group; nothing else here
// calls mount_foreign.
const RouteGroupRegistration registration(60, "foreign_investment", mount_foreign);

}  // namespace
}  // namespace nuvra::foreign
