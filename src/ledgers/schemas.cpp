/*
 * Declares which fields each side-ledger request may carry and their limits. The schemas are
 * function-local statics, built on first call and then shared by reference for the life of the
 * program. Most update schemas are derived from their create schema, so asking for the update
 * first simply builds the create one on the way. The registration objects at the end refer to the
 * schema functions. The route handlers pass these schemas to validate before a ledger function
 * sees the body.
 */
#include "ledgers/schemas.h"


namespace nuvra {

// Must be built before LiabilityCreate is first called. Objects at namespace scope in one file are
// constructed in order of definition, so this list is ready when the registrations below run.
const std::vector<std::string> LIABILITY_KINDS = {"mortgage", "car_loan", "credit", "personal", "other"};

namespace schemas {

// Only the name is required. Kind, outstanding amount and active flag have fallbacks because their
// row members cannot be null, while the rate, payment, due day, payoff date and notes may be
// absent. The due day range is the one liability_dots accepts.
const RequestSchema& LiabilityCreate() {
  static const RequestSchema schema = create_schema("LiabilityCreate", {
                                                                           text_field("name").need().longest(120),
                                                                           choice_field("kind", LIABILITY_KINDS).fallback("other"),
                                                                           number_field("outstanding_thb").fallback(0.0).at_least(0),
                                                                           number_field("interest_rate_pct").between(0, 100),
                                                                           number_field("monthly_payment").at_least(0),
                                                                           integer_field("due_day").between(1, 31),
                                                                           date_field("payoff_date"),
                                                                           text_field("notes"),
                                                                           boolean_field("is_active").fallback(true),
                                                                       });
  return schema;
}

const RequestSchema& LiabilityUpdate() {
  // Derived rather than written out, so a limit changed in LiabilityCreate does not have to be
  // repeated here.
  static const RequestSchema schema = derive_update(LiabilityCreate(), "LiabilityUpdate", {});
  return schema;
}

// The anchor day has no fallback, as every period is computed from it. The grace limit keeps the
// later narrowing to int harmless. At the limit, anchor 1 with 30 days puts April's due date on 1
// May, when the next period is already current, so April is not reported overdue.
const RequestSchema& ReceivableCreate() {
  static const RequestSchema schema = create_schema("ReceivableCreate", {
                                                                            text_field("name").need().longest(120),
                                                                            text_field("source").longest(120),
                                                                            number_field("amount").at_least(0),
                                                                            integer_field("anchor_day").need().between(1, 31),
                                                                            integer_field("grace_days").fallback(5).between(0, 30),
                                                                            date_field("last_paid_period_start"),
                                                                            text_field("notes"),
                                                                            boolean_field("is_active").fallback(true),
                                                                        });
  return schema;
}

// Adds one field to the derived schema. payment_date is missing from Receivable::fields, so
// update_receivable picks it out of the request itself and stores the period it settles.
const RequestSchema& ReceivableUpdate() {
  // The lambda is called on the spot, so the extra field can be added before the schema becomes
  // const. It runs once, which keeps the field from being added again on later calls.
  static const RequestSchema schema = [] {
    RequestSchema update = derive_update(ReceivableCreate(), "ReceivableUpdate", {});
    update.fields.push_back(date_field("payment_date"));  // not a column: records a payment
    return update;
  }();
  return schema;
}

// The next date is required because the row's member cannot be null. The interval may be left out
// for a one-off, but 0 is refused, so a validated interval always passes the "at least 1" test in
// mark_reminder_done.
const RequestSchema& ReminderCreate() {
  static const RequestSchema schema = create_schema("ReminderCreate", {
                                                                          text_field("title").need().longest(160),
                                                                          text_field("note"),
                                                                          date_field("next_reminder_date").need(),
                                                                          integer_field("repeat_interval_days").between(1, 3650),
                                                                          date_field("last_done_date"),
                                                                          boolean_field("is_active").fallback(true),
                                                                      });
  return schema;
}

const RequestSchema& ReminderUpdate() {
  static const RequestSchema schema = derive_update(ReminderCreate(), "ReminderUpdate", {});
  return schema;
}

// There is no amount field: income is posted per month through the entry schemas below.
const RequestSchema& BusinessIncomeCreate() {
  static const RequestSchema schema = create_schema("BusinessIncomeCreate", {
                                                                                text_field("name").need().longest(120),
                                                                                text_field("category").longest(60),
                                                                                text_field("notes"),
                                                                                boolean_field("is_active").fallback(true),
                                                                            });
  return schema;
}

const RequestSchema& BusinessIncomeUpdate() {
  static const RequestSchema schema = derive_update(BusinessIncomeCreate(), "BusinessIncomeUpdate", {});
  return schema;
}

// Both period and amount are required, as neither can be null in the row. An amount of 0 is
// accepted, so a month without income can be recorded. The schema itself does not ask for period
// to be the first of a month.
const RequestSchema& BusinessIncomeEntryCreate() {
  static const RequestSchema schema = create_schema("BusinessIncomeEntryCreate", {
                                                                                     date_field("period").need(),
                                                                                     number_field("amount").need().at_least(0),
                                                                                     text_field("notes"),
                                                                                 });
  return schema;
}

// Written out instead of derived because period is left out: an update changes an entry's amount
// or notes, not its month.
const RequestSchema& BusinessIncomeEntryUpdate() {
  // The amount may be omitted but not sent as null, since the row's double could not hold that.
  // Notes have no such rule, so a null can clear them.
  static const RequestSchema schema = update_schema(
      "BusinessIncomeEntryUpdate", {number_field("amount").never_null().at_least(0), text_field("notes")});
  return schema;
}

namespace {

// Constructed at static initialization, in this order. Each entry holds the address of a schema
// function, not a schema. A schema added above also needs a line here to be registered.
const SchemaRegistration registered[] = {
    SchemaRegistration{&LiabilityCreate},
    SchemaRegistration{&LiabilityUpdate},
    SchemaRegistration{&ReceivableCreate},
    SchemaRegistration{&ReceivableUpdate},
    SchemaRegistration{&ReminderCreate},
    SchemaRegistration{&ReminderUpdate},
    SchemaRegistration{&BusinessIncomeCreate},
    SchemaRegistration{&BusinessIncomeUpdate},
    SchemaRegistration{&BusinessIncomeEntryCreate},
    SchemaRegistration{&BusinessIncomeEntryUpdate},
};

}  // namespace

}  // namespace schemas

}  // namespace nuvra
