// The lease endpoints: contracts of a property, their payments, pay, undo and end early.
#include "http/router.h"
#include "property/leases.h"
#include "property/schemas.h"
#include "property/schemas.h"

namespace nuvra {
namespace {

// Built during start-up, ahead of the registration object at the bottom, because objects in one
// source file are initialised in order of definition. Keep it above that object.
const std::string BASE = "/api/portfolio/lease-contracts";

// Pay and end early take an optional body: none at all means no fields.
Json optional_body(RequestContext& context) {
  // An empty body becomes {} and still passes through validate, so the schema sees it like a body
  // that sets nothing.
  if (context.body().empty()) return Json::object();
  return context.json_body();
}

// The key tells the client what happened to the payment: "payment" for one just recorded, "undone"
// for one just removed. The state beside it already reflects the change.
Json change_json(const char* key, const PaymentChange& change) {
  return Json{{key, payment_json(change.payment)}, {"state", change.state}};
}

// The handlers hold app by reference and run long after this returns, so app must outlive the
// router.
void mount_leases(Router& router, App& app) {
  router.get(BASE, [&app](RequestContext& context) {
    std::int64_t holding_id = context.query_int("holding_id", std::nullopt);
    // Read once, so that every contract in the list gets its status against the same date, even
    // around midnight.
    CivilDate today = app.clock().today();
    Json items = Json::array();
    for (const auto& contract : list_contracts(context.db(), holding_id)) items.push_back(contract_json(contract, today));
    return Json{{"items", std::move(items)}};
  });
  router.post(BASE, [&app](RequestContext& context) {
    Json request = validate(schemas::LeaseContractCreate(), context.json_body());
    return contract_json(create_contract(app, context.db(), request), app.clock().today());
  });
  router.put(BASE + "/{lease_id}", [&app](RequestContext& context) {
    Json request = validate(schemas::LeaseContractUpdate(), context.json_body());
    return contract_json(update_contract(app, context.db(), context.path_int("lease_id"), request), app.clock().today());
  });
  router.post(BASE + "/{lease_id}/end-early", [&app](RequestContext& context) {
    Json request = validate(schemas::LeaseEndEarly(), optional_body(context));
    return contract_json(end_contract_early(app, context.db(), context.path_int("lease_id"), request),
                         app.clock().today());
  });
  router.del(BASE + "/{lease_id}", [&app](RequestContext& context) {
    // Kept in a local because the reply names the id after its row has gone.
    std::int64_t lease_id = context.path_int("lease_id");
    delete_contract(app, context.db(), lease_id);
    return Json{{"deleted", lease_id}};
  });
  router.get(BASE + "/{lease_id}/payments", [&app](RequestContext& context) {
    PaymentList list = list_payments(app, context.db(), context.path_int("lease_id"));
    Json items = Json::array();
    for (const auto& payment : list.items) items.push_back(payment_json(payment));
    return Json{{"items", std::move(items)}, {"state", list.state}};
  });
  router.post(BASE + "/{lease_id}/pay-period", [&app](RequestContext& context) {
    Json request = validate(schemas::LeasePayNamedPeriod(), optional_body(context));
    return change_json("payment", pay_period(app, context.db(), context.path_int("lease_id"), request));
  });
  // Takes no payment id: undo_last_payment picks the row with the latest period start itself.
  router.del(BASE + "/{lease_id}/payments/last", [&app](RequestContext& context) {
    return change_json("undone", undo_last_payment(app, context.db(), context.path_int("lease_id")));
  });
}

const RouteGroupRegistration registration(50, "leases", mount_leases);

}  // namespace
}  // namespace nuvra
