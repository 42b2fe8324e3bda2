/*
 * Builds the request schemas for leases, expenses and custom assets and registers them through one
 * array of function pointers. Each function keeps its schema in a local static, built on the first
 * call, and returns a reference to that one object afterwards. Some schemas start from another:
 * the named-period variant copies its base and adds a field, and the expense and custom-asset
 * updates are derived from their create schemas, so a change to a base reaches them too. The lease
 * update is written out in full and has to be changed by hand.
 */
#include "property/schemas.h"


namespace nuvra {

// Stays above `registered`: globals in one file are initialised from top to bottom, so the list is
// filled before any registration there runs. Both words fit the VARCHAR(10) direction column.
const std::vector<std::string> EXPENSE_DIRECTIONS = {"outflow", "inflow"};

namespace schemas {

// ---- leases ----

const RequestSchema& LeaseContractCreate() {
  // The needed fields are the NOT NULL columns a caller must supply; ended_early and the
  // timestamps are not asked for. A rent of 0 passes, a negative one does not, and leaving
  // end_date out gives an open-ended lease.
  static const RequestSchema schema = create_schema("LeaseContractCreate", {
                                                                               integer_field("holding_id").need(),
                                                                               date_field("start_date").need(),
                                                                               date_field("end_date"),
                                                                               number_field("rent_monthly").need().at_least(0),
                                                                               number_field("broker_fee").at_least(0),
                                                                               text_field("tenant_note"),
                                                                               text_field("agent_note"),
                                                                           });
  return schema;
}

const RequestSchema& LeaseContractUpdate() {
  // never_null marks the fields whose columns are NOT NULL; the others, such as end_date, may be
  // set to null. There is no holding_id, so this schema offers no way to move a lease to another
  // holding.
  static const RequestSchema schema = update_schema("LeaseContractUpdate", {
                                                                               date_field("start_date").never_null(),
                                                                               date_field("end_date"),
                                                                               number_field("rent_monthly").never_null().at_least(0),
                                                                               number_field("broker_fee").at_least(0),
                                                                               text_field("tenant_note"),
                                                                               text_field("agent_note"),
                                                                               boolean_field("ended_early").never_null(),
                                                                               date_field("ended_date"),
                                                                           });
  return schema;
}

const RequestSchema& LeaseEndEarly() {
  // The date is optional, so an empty body passes and the endpoint has to cope with its absence.
  static const RequestSchema schema = create_schema("LeaseEndEarly", {date_field("ended_date")});
  return schema;
}

const RequestSchema& LeasePayPeriod() {
  // Both fields may be missing: the endpoint needs its own date and amount to fall back on.
  static const RequestSchema schema =
      create_schema("LeasePayPeriod", {date_field("paid_date"), number_field("amount").at_least(0)});
  return schema;
}

// The pay-period body that names the period the screen shows, so two clicks on the same
// period give one payment and one 409.
const RequestSchema& LeasePayNamedPeriod() {
  // Works on a copy, because LeasePayPeriod returns a shared object that must not gain the extra
  // field. The lambda lets the finished copy be stored as const.
  static const RequestSchema schema = [] {
    RequestSchema named = LeasePayPeriod();
    named.name = "LeasePayNamedPeriod";
    named.fields.push_back(date_field("period_start"));
    return named;
  }();
  return schema;
}

// ---- expenses and custom assets ----

const RequestSchema& ExpenseCreate() {
  // Text limits repeat the VARCHAR lengths in EXPENSE_SQL. The fields behind NOT NULL columns are
  // either needed (name) or have a fallback; the others may be left out. every_months starts at 1,
  // since an interval of 0 months would never advance.
  static const RequestSchema schema = create_schema("ExpenseCreate", {
                                                                         text_field("name").need().longest(120),
                                                                         text_field("category").fallback("other").longest(40),
                                                                         text_field("kind").fallback("recurring").longest(20),
                                                                         number_field("amount").fallback(0.0).at_least(0),
                                                                         integer_field("due_day").between(1, 31),
                                                                         date_field("next_due"),
                                                                         integer_field("service_rounds").at_least(0),
                                                                         integer_field("service_interval_days").at_least(0),
                                                                         text_field("notes"),
                                                                         text_field("linked_type").longest(20),
                                                                         integer_field("linked_id"),
                                                                         integer_field("every_months").at_least(1),
                                                                         boolean_field("notify"),
                                                                         boolean_field("record_as_expense"),
                                                                         choice_field("direction", EXPENSE_DIRECTIONS),
                                                                         boolean_field("is_active").fallback(true),
                                                                     });
  return schema;
}

const RequestSchema& ExpenseUpdate() {
  static const RequestSchema schema = derive_update(ExpenseCreate(), "ExpenseUpdate", {});
  return schema;
}

const RequestSchema& CustomAssetCreate() {
  static const RequestSchema schema =
      create_schema("CustomAssetCreate", {
                                             text_field("ext_id").need().longest(32),
                                             text_field("name").need().longest(120),
                                             number_field("value_thb").fallback(0.0).at_least(0),
                                             number_field("income_monthly").at_least(0),
                                             text_field("notes"),
                                             object_field("custom_fields"),
                                             object_field("custom_reminders"),
                                             text_field("linked_type").longest(20),
                                             integer_field("linked_id"),
                                             boolean_field("include_in_networth").fallback(true),
                                             boolean_field("is_active").fallback(true),
                                         });
  return schema;
}

// Among the fields with a create fallback, value_thb and is_active have NOT NULL columns, so only
// include_in_networth may be listed as taking null.
const RequestSchema& CustomAssetUpdate() {
  // include_in_networth has a default on create but its column takes null.
  static const RequestSchema schema =
      derive_update(CustomAssetCreate(), "CustomAssetUpdate", {"ext_id"}, {"include_in_networth"});
  return schema;
}

namespace {

// Holds the functions' addresses, not schemas. A new schema needs its line here as well as its
// declaration in schemas.h.
const SchemaRegistration registered[] = {
    SchemaRegistration{&LeaseContractCreate},
    SchemaRegistration{&LeaseContractUpdate},
    SchemaRegistration{&LeaseEndEarly},
    SchemaRegistration{&LeasePayPeriod},
    SchemaRegistration{&LeasePayNamedPeriod},
    SchemaRegistration{&ExpenseCreate},
    SchemaRegistration{&ExpenseUpdate},
    SchemaRegistration{&CustomAssetCreate},
    SchemaRegistration{&CustomAssetUpdate},
};

}  // namespace

}  // namespace schemas

}  // namespace nuvra
