// The side-ledger endpoints: receivables, reminders, business income and liabilities.
#include "http/router.h"
#include "ledgers/business_income.h"
#include "ledgers/liabilities.h"
#include "ledgers/receivables.h"
#include "ledgers/reminders.h"
#include "ledgers/schemas.h"

namespace nuvra {
namespace {

// Starting from Json::array() keeps an empty table as {"items": []}. `to_json` runs once per row
// in the order given, so the ORDER BY of the list functions is the order clients see.
template <class Rows, class ToJson>
Json items_of(const Rows& rows, ToJson&& to_json) {
  Json items = Json::array();
  for (const auto& row : rows) items.push_back(to_json(row));
  return Json{{"items", std::move(items)}};
}

// The handlers hold `app` by reference and run after this function has returned, so the App must
// outlive the router. `base` only builds the paths here and is not captured.
void mount_receivables(Router& router, App& app) {
  const std::string base = "/api/portfolio/misc/receivables";
  router.get(base, [&app](RequestContext& context) {
    // Today is read once and copied into the row lambda, so the rows of one reply are judged
    // against the same date even if midnight passes while the list is built.
    CivilDate today = app.clock().today();
    return items_of(list_receivables(context.db()), [today](const Receivable& row) { return receivable_json(row, today); });
  });
  router.post(base, [&app](RequestContext& context) {
    Json request = validate(schemas::ReceivableCreate(), context.json_body());
    return receivable_json(create_receivable(app, context.db(), request), app.clock().today());
  });
  router.patch(base + "/{rid}", [&app](RequestContext& context) {
    // The update gets what validate returns, not the raw body. A sent payment_date travels in it
    // although it is no column; update_receivable turns it into a paid period.
    Json request = validate(schemas::ReceivableUpdate(), context.json_body());
    return receivable_json(update_receivable(app, context.db(), context.path_int("rid"), request), app.clock().today());
  });
  router.del(base + "/{rid}", [&app](RequestContext& context) {
    // The id is kept because the delete returns nothing to build a reply from. An unknown id
    // throws the 404 inside delete_receivable, so "deleted" is sent only after the delete went
    // through.
    std::int64_t id = context.path_int("rid");
    delete_receivable(app, context.db(), id);
    return Json{{"deleted", id}};
  });
}

void mount_reminders(Router& router, App& app) {
  const std::string base = "/api/portfolio/misc/reminders";
  router.get(base, [&app](RequestContext& context) {
    CivilDate today = app.clock().today();
    return items_of(list_reminders(context.db()), [today](const Reminder& row) { return reminder_json(row, today); });
  });
  router.post(base, [&app](RequestContext& context) {
    Json request = validate(schemas::ReminderCreate(), context.json_body());
    return reminder_json(create_reminder(app, context.db(), request), app.clock().today());
  });
  router.patch(base + "/{rid}", [&app](RequestContext& context) {
    Json request = validate(schemas::ReminderUpdate(), context.json_body());
    return reminder_json(update_reminder(app, context.db(), context.path_int("rid"), request), app.clock().today());
  });
  // Takes no body, since the change depends on the stored row and today's date alone. A second
  // call on the same day gives a repeating reminder the same next date, because the interval
  // counts from today and not from the previous due date.
  router.post(base + "/{rid}/done", [&app](RequestContext& context) {
    return reminder_json(mark_reminder_done(app, context.db(), context.path_int("rid")), app.clock().today());
  });
  router.del(base + "/{rid}", [&app](RequestContext& context) {
    std::int64_t id = context.path_int("rid");
    delete_reminder(app, context.db(), id);
    return Json{{"deleted", id}};
  });
}

void mount_business(Router& router, App& app) {
  const std::string base = "/api/portfolio/misc/business-income";
  // The row lambda captures `session` by reference, which holds because items_of has finished with
  // it before the handler returns. Nothing here depends on today's date, so `app` is not captured.
  router.get(base, [](RequestContext& context) {
    Session& session = context.db();
    return items_of(list_business_streams(session), [&](const BusinessIncome& row) { return business_json(session, row); });
  });
  router.post(base, [&app](RequestContext& context) {
    Json request = validate(schemas::BusinessIncomeCreate(), context.json_body());
    return business_json(context.db(), create_business_stream(app, context.db(), request));
  });
  // {eid} is the id of an entry, not of a stream, but the reply goes through business_json as the
  // stream endpoints' replies do.
  router.patch(base + "/entries/{eid}", [&app](RequestContext& context) {
    Json request = validate(schemas::BusinessIncomeEntryUpdate(), context.json_body());
    return business_json(context.db(), update_business_entry(app, context.db(), context.path_int("eid"), request));
  });
  router.del(base + "/entries/{eid}", [&app](RequestContext& context) {
    return business_json(context.db(), delete_business_entry(app, context.db(), context.path_int("eid")));
  });
  router.patch(base + "/{bid}", [&app](RequestContext& context) {
    Json request = validate(schemas::BusinessIncomeUpdate(), context.json_body());
    return business_json(context.db(), update_business_stream(app, context.db(), context.path_int("bid"), request));
  });
  router.del(base + "/{bid}", [&app](RequestContext& context) {
    std::int64_t id = context.path_int("bid");
    delete_business_stream(app, context.db(), id);
    return Json{{"deleted", id}};
  });
  // The stream is named by the path alone; the body schema has only period, amount and notes.
  router.post(base + "/{bid}/entries", [&app](RequestContext& context) {
    Json request = validate(schemas::BusinessIncomeEntryCreate(), context.json_body());
    return business_json(context.db(), upsert_business_entry(app, context.db(), context.path_int("bid"), request));
  });
}

void mount_liabilities(Router& router, App& app) {
  const std::string base = "/api/portfolio/liabilities";
  // liability_json needs neither a date nor the session, so it fits items_of without a wrapping
  // lambda.
  router.get(base, [](RequestContext& context) { return items_of(list_liabilities(context.db()), liability_json); });
  router.post(base, [&app](RequestContext& context) {
    Json request = validate(schemas::LiabilityCreate(), context.json_body());
    return liability_json(create_liability(app, context.db(), request));
  });
  router.patch(base + "/{lid}", [&app](RequestContext& context) {
    Json request = validate(schemas::LiabilityUpdate(), context.json_body());
    return liability_json(update_liability(app, context.db(), context.path_int("lid"), request));
  });
  // The reply is {"ok": true} here, unlike the other ledgers' {"deleted": id}, so clients cannot
  // read the id back from it.
  router.del(base + "/{lid}", [&app](RequestContext& context) {
    delete_liability(app, context.db(), context.path_int("lid"));
    return Json{{"ok", true}};
  });
}

void mount_ledgers(Router& router, App& app) {
  mount_receivables(router, app);
  mount_reminders(router, app);
  mount_business(router, app);
  mount_liabilities(router, app);
}

// Constructed during static initialization. mount_ledgers has internal linkage, so handing it over
// here is how the routes leave this file.
const RouteGroupRegistration registration(50, "ledgers", mount_ledgers);

}  // namespace
}  // namespace nuvra
