// The endpoints of expenses, custom assets and the two event feeds.
#include "http/router.h"
#include "property/custom_assets.h"
#include "property/expenses.h"
#include "property/schemas.h"

namespace nuvra {
namespace {

// One LinkLabels serves the whole list, instead of a new one being built for each row.
Json expense_items(Session& session, const std::vector<Expense>& rows) {
  LinkLabels labels(session);
  Json items = Json::array();
  for (const auto& row : rows) items.push_back(expense_json(row, labels.label(row.linked_type, row.linked_id)));
  return Json{{"items", std::move(items)}};
}

// Renders a single row in the same shape as a list item, but without the "items" wrapper. Create
// and update both answer with it.
Json one_expense(Session& session, const Expense& row) {
  return expense_json(row, LinkLabels(session).label(row.linked_type, row.linked_id));
}

Json custom_asset_items(Session& session, const std::vector<CustomAsset>& rows) {
  LinkLabels labels(session);
  Json items = Json::array();
  for (const auto& row : rows) items.push_back(custom_asset_json(row, labels));
  return Json{{"items", std::move(items)}};
}

// Handlers that write or need the date capture app by reference, so it must outlive the router.
// The database session is taken from each request's context and not captured.
void mount_expenses(Router& router, App& app) {
  const std::string base = "/api/portfolio/expenses";
  router.get(base, [](RequestContext& context) { return expense_items(context.db(), list_expenses(context.db())); });
  router.get(base + "/linked", [](RequestContext& context) {
    // The type and id are passed on together, because an id alone does not say which kind of row
    // it belongs to.
    std::string type = context.query_text("ltype", std::nullopt);
    std::int64_t id = context.query_int("lid", std::nullopt);
    return expense_items(context.db(), linked_expenses(context.db(), type, id));
  });
  router.post(base, [&app](RequestContext& context) {
    // The body passes through its schema first, and only the validated result reaches the ledger
    // code.
    Json request = validate(schemas::ExpenseCreate(), context.json_body());
    return one_expense(context.db(), create_expense(app, context.db(), request));
  });
  router.patch(base + "/{eid}", [&app](RequestContext& context) {
    Json request = validate(schemas::ExpenseUpdate(), context.json_body());
    // The reply is built from the row the update returns, not from the request, so a partial
    // change still answers with the full expense.
    return one_expense(context.db(), update_expense(app, context.db(), context.path_int("eid"), request));
  });
  router.del(base + "/{eid}", [&app](RequestContext& context) {
    delete_expense(app, context.db(), context.path_int("eid"));
    return Json{{"ok", true}};
  });
  router.get("/api/portfolio/expense-events", [&app](RequestContext& context) {
    // The date comes from the app's clock and is handed down, so the feed code never reads the
    // time itself.
    return Json{{"items", expense_events(context.db(), app.clock().today())}};
  });
}

void mount_custom_assets(Router& router, App& app) {
  const std::string base = "/api/portfolio/custom-assets";
  router.get(base, [](RequestContext& context) {
    // Without "ext" the optional is empty and the list covers every extension.
    return custom_asset_items(context.db(), list_custom_assets(context.db(), context.query("ext")));
  });
  router.get(base + "/link-targets", [](RequestContext& context) {
    std::optional<std::int64_t> exclude;
    // Presence is tested first because the number is read with no default. Leaving the parameter
    // out means that nothing is excluded.
    if (context.query("exclude_id")) exclude = context.query_int("exclude_id", std::nullopt);
    // This result already carries its "items" wrapper, unlike the bare array of the asset-event
    // feed, so it is returned as it is.
    return custom_asset_link_targets(context.db(), exclude);
  });
  router.get(base + "/linked", [](RequestContext& context) {
    std::string type = context.query_text("ltype", std::nullopt);
    std::int64_t id = context.query_int("lid", std::nullopt);
    return custom_asset_items(context.db(), linked_custom_assets(context.db(), type, id));
  });
  router.post(base, [&app](RequestContext& context) {
    Json request = validate(schemas::CustomAssetCreate(), context.json_body());
    return custom_asset_json(create_custom_asset(app, context.db(), request), LinkLabels(context.db()));
  });
  router.patch(base + "/{cid}", [&app](RequestContext& context) {
    // Updates use their own schema, separate from the one for creation.
    Json request = validate(schemas::CustomAssetUpdate(), context.json_body());
    return custom_asset_json(update_custom_asset(app, context.db(), context.path_int("cid"), request),
                             LinkLabels(context.db()));
  });
  router.del(base + "/{cid}", [&app](RequestContext& context) {
    delete_custom_asset(app, context.db(), context.path_int("cid"));
    return Json{{"ok", true}};
  });
  router.get("/api/portfolio/asset-events", [&app](RequestContext& context) {
    // asset_events returns a plain array, so the wrapper is added here to match the other lists.
    return Json{{"items", asset_events(context.db(), app.clock().today())}};
  });
}

void mount_property_ledgers(Router& router, App& app) {
  mount_expenses(router, app);
  mount_custom_assets(router, app);
}

// Built during static initialization, which registers the mount function. The routes themselves
// are added only when that function is called with a router and an app.
const RouteGroupRegistration registration(50, "expenses", mount_property_ledgers);

}  // namespace
}  // namespace nuvra
