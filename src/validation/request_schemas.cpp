/*
 * Builds the request schemas: for each kind of body, a named list of field rules with types,
 * ranges, allowed texts and defaults. Each schema is a function-local static, built on the first
 * call and returned by const reference, so callers share one object that lasts until the program
 * exits. Most update schemas start from the matching create schema, while three are written out by
 * hand and have to be changed separately. The rules look at one field at a time, so a condition
 * that ties two fields together belongs to the code using the schema. all() gathers a pointer to
 * each schema.
 */
#include "validation/request_schemas.h"

#include "store/tables.h"

namespace nuvra {

// These lists are filled during static initialisation, while the schemas that use them are built
// on first call. Asking for a schema from another file's static initialiser could therefore find a
// list not yet constructed.
const std::vector<std::string> REQUEST_ASSET_TYPES = {"mutual_fund", "thai_equity", "us_equity",
                                                      "sg_equity",   "thai_bond",   "cash",
                                                      "gold_physical", "real_estate", "crypto"};
// Has to keep "THB", because HoldingCreate gives native_ccy that default.
const std::vector<std::string> HOLDING_CURRENCIES = {"THB", "USD", "EUR", "GBP", "JPY", "CNY", "HKD", "SGD", "AUD"};
const std::vector<std::string> BOND_TYPES = {"savings", "corporate", "government", "perpetual"};
const std::vector<std::string> GOLD_KINDS = {"bar", "ornament"};
const std::vector<std::string> OCCUPANCY_STATUSES = {"rented", "self_occupied", "vacant"};
// Has to keep "other", the default kind in LiabilityCreate.
const std::vector<std::string> LIABILITY_KINDS = {"mortgage", "car_loan", "credit", "personal", "other"};
// ExpenseCreate gives direction no default, so neither entry is assumed when the key is left out.
const std::vector<std::string> EXPENSE_DIRECTIONS = {"outflow", "inflow"};

namespace schemas {

namespace {

// Takes both arguments by value and moves them on, so a temporary vector such as the one from
// trade_fields reaches the schema without its fields being copied again.
RequestSchema create_schema(std::string name, std::vector<FieldSpec> fields) {
  return RequestSchema{std::move(name), SchemaKind::create, std::move(fields)};
}

// For updates whose fields are written out by hand. Those that follow a create schema go through
// derive_update instead.
RequestSchema update_schema(std::string name, std::vector<FieldSpec> fields) {
  return RequestSchema{std::move(name), SchemaKind::update, std::move(fields)};
}

// The trade fields buy and sell share, in their order.
std::vector<FieldSpec> trade_fields(bool buy) {
  // Neither amount carries need(), so these rules alone do not demand that a trade names one of
  // them. What is given must be above 0: 0.01 passes and 0 does not.
  std::vector<FieldSpec> amounts = {number_field("amount_native").above(0), number_field("units").above(0)};
  // A buy lists amount_native before units, a sell the other way round. With buy false the pair
  // {amount_native, units} becomes {units, amount_native}, and the rules on each stay the same.
  if (!buy) std::swap(amounts[0], amounts[1]);
  std::vector<FieldSpec> fields = {date_field("order_date").need()};
  // The date goes first and the pair follows in the order just settled, so the swap has to come
  // before this copy.
  fields.insert(fields.end(), amounts.begin(), amounts.end());
  // The loop variable is a copy on purpose: elements of a braced list are const and could not be
  // moved from. A missing state becomes "executed" and missing fees become 0, while nav_used has
  // no default and stays optional.
  for (FieldSpec field : {number_field("nav_used").above(0), choice_field("state", TXN_STATES).fallback("executed"),
                          number_field("fees_native").fallback(0.0), text_field("confirmation_no"), text_field("notes")}) {
    fields.push_back(std::move(field));
  }
  // For a sell the final order is order_date, units, amount_native, nav_used, state, fees_native,
  // confirmation_no, notes.
  return fields;
}

}  // namespace

// ---- holdings and trades ----

const RequestSchema& HoldingCreate() {
  // One schema serves every asset type, so only asset_type and display_name are required and the
  // fields that suit a single type, such as coupon_rate or gold_kind, are all optional. Nothing
  // here ties them to asset_type: a "cash" holding with a coupon_frequency of 2 meets these field
  // rules. HoldingUpdate is derived from this list, so a field added here has to be considered for
  // updates too.
  static const RequestSchema schema = create_schema(
      "HoldingCreate",
      {
          choice_field("asset_type", REQUEST_ASSET_TYPES).need(),
          text_field("symbol").longest(60),
          text_field("display_name").need().longest(120),
          number_field("quantity").fallback(0.0).at_least(0),
          number_field("avg_cost_native").fallback(0.0).at_least(0),
          choice_field("native_ccy", HOLDING_CURRENCIES).fallback("THB"),
          text_field("proj_id"),
          text_field("fund_class_name"),
          number_field("face_value"),
          number_field("coupon_rate"),
          date_field("maturity_date"),
          date_field("first_coupon_date"),
          date_field("issue_date"),
          integer_field("coupon_frequency").between(1, 12),
          choice_field("bond_type", BOND_TYPES),
          number_field("withholding_tax_pct").between(0, 100),
          text_field("issuer"),
          text_field("credit_rating"),
          choice_field("gold_kind", GOLD_KINDS),
          number_field("interest_rate_pct").between(0, 100),
          number_field("rent_monthly_gross").at_least(0),
          number_field("rent_monthly_net").at_least(0),
          boolean_field("is_occupied"),
          number_field("current_price_native_override").at_least(0),
          choice_field("occupancy_status", OCCUPANCY_STATUSES),
          date_field("lease_start_date"),
          date_field("lease_end_date"),
          text_map_field("custom_fields"),
          object_map_field("custom_reminders"),
          text_field("notes"),
      });
  return schema;
}

// Derived from HoldingCreate, which is built first if nobody has asked for it yet. It differs in
// the three names handed to derive_update and in the length limit on display_name.
const RequestSchema& HoldingUpdate() {
  // The schema is const, so the changes are made on a local copy inside a lambda that runs once,
  // when the static is initialised. Threads that arrive during that first call wait for it to end.
  static const RequestSchema schema = [] {
    RequestSchema update = derive_update(HoldingCreate(), "HoldingUpdate", {"asset_type", "symbol", "proj_id"});
    // Fields are found by name, so renaming display_name in HoldingCreate without changing this
    // loop would silently bring the length limit back.
    for (auto& field : update.fields) {
      // Lifts the limit of 120 that came along from the create schema. A name of 150 characters is
      // too long when a holding is created but passes the length rule on update.
      if (field.name == "display_name") field.max_length.reset();
    }
    return update;
  }();
  return schema;
}

// Shares its rules with SellRequest through trade_fields, so a rule changed there affects both.
// The flag only decides whether amount_native or units is listed first.
const RequestSchema& BuyRequest() {
  static const RequestSchema schema = create_schema("BuyRequest", trade_fields(true));
  return schema;
}

// Passing false puts units ahead of amount_native. The schema holds no limit tied to the units
// owned, so selling more than the holding has must be caught elsewhere.
const RequestSchema& SellRequest() {
  static const RequestSchema schema = create_schema("SellRequest", trade_fields(false));
  return schema;
}

// Written out by hand rather than taken from trade_fields, because a swap names two holdings and
// has units on both sides.
const RequestSchema& SwapRequest() {
  // Only from_units is required of the two unit counts; to_units may be left out, but 0 is refused
  // when it is given. The two ids are checked separately, so equal ids meet these rules.
  static const RequestSchema schema = create_schema("SwapRequest", {
                                                                       integer_field("from_holding_id").need(),
                                                                       integer_field("to_holding_id").need(),
                                                                       date_field("order_date").need(),
                                                                       number_field("from_units").need().above(0),
                                                                       number_field("to_units").above(0),
                                                                       number_field("nav_from"),
                                                                       number_field("nav_to"),
                                                                       text_field("notes"),
                                                                   });
  return schema;
}

// ---- leases ----

const RequestSchema& LeaseContractCreate() {
  // end_date is optional, so a lease can be open-ended, and its order against start_date is not
  // expressed here. A rent_monthly of 0 is allowed, but the key has to be present.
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

// One of the hand-written updates: a field added to LeaseContractCreate does not appear here by
// itself. It leaves out holding_id, so the contract's holding is not among the fields to change,
// and adds ended_early and ended_date.
const RequestSchema& LeaseContractUpdate() {
  // never_null() marks the fields that may be left out but not cleared: start_date, rent_monthly
  // and ended_early. The others lack that mark, so null remains a way to empty end_date or a note.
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

// The single field is neither required nor given a default, so the code using this schema has to
// settle what a missing date means.
const RequestSchema& LeaseEndEarly() {
  static const RequestSchema schema = create_schema("LeaseEndEarly", {date_field("ended_date")});
  return schema;
}

// Both fields are optional and without defaults. An amount of 0 is a valid value and must be kept
// apart from a missing one.
const RequestSchema& LeasePayPeriod() {
  static const RequestSchema schema =
      create_schema("LeasePayPeriod", {date_field("paid_date"), number_field("amount").at_least(0)});
  return schema;
}

// ---- expenses and custom assets ----

const RequestSchema& ExpenseCreate() {
  // category and kind are free texts limited only in length, whereas direction has to come from
  // its list. Several fields have no default, which lets later code tell "not given" from a value:
  // a missing notify is not the same as false. every_months starts at 1, so 0 is refused, while
  // service_rounds may be 0.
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

// The empty list names no field for derive_update to treat apart, unlike HoldingUpdate. A changed
// range in ExpenseCreate, such as 1 to 31 for due_day, therefore needs no second edit here.
const RequestSchema& ExpenseUpdate() {
  static const RequestSchema schema = derive_update(ExpenseCreate(), "ExpenseUpdate", {});
  return schema;
}

const RequestSchema& CustomAssetCreate() {
  // custom_fields and custom_reminders are plain object fields here, while HoldingCreate uses the
  // text-map and object-map kinds for the same two names. Code shared between the two must not
  // assume equal checks on the values inside.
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

// ext_id is named apart because it identifies the asset on create and is not meant to be handled
// like the ordinary fields.
const RequestSchema& CustomAssetUpdate() {
  // include_in_networth has a default on create but its column takes null.
  static const RequestSchema schema =
      derive_update(CustomAssetCreate(), "CustomAssetUpdate", {"ext_id"}, {"include_in_networth"});
  return schema;
}

// ---- side ledgers ----

const RequestSchema& LiabilityCreate() {
  // Amounts may be 0, and a missing outstanding_thb is stored as a default of 0 rather than
  // reported. The rate runs from 0 to 100, both ends included, so 100 passes and 100.5 does not.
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

// Follows LiabilityCreate with no field named apart, so fields added there should be checked for
// whether a client may change them later.
const RequestSchema& LiabilityUpdate() {
  static const RequestSchema schema = derive_update(LiabilityCreate(), "LiabilityUpdate", {});
  return schema;
}

const RequestSchema& ReceivableCreate() {
  // anchor_day is required, and its range knows nothing of the month: 31 passes, so date
  // arithmetic has to cope with shorter months. grace_days becomes 5 when left out, while an
  // explicit 0 is within range and keeps its meaning of no grace.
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

// Accepts one key that ReceivableCreate does not have, so its field list cannot be used as a list
// of table columns.
const RequestSchema& ReceivableUpdate() {
  static const RequestSchema schema = [] {
    // Works on a mutable local, since the static itself is const and the extra field has to be
    // added before it is initialised.
    RequestSchema update = derive_update(ReceivableCreate(), "ReceivableUpdate", {});
    // Added after the derivation because putting it in ReceivableCreate would offer it on create
    // as well.
    update.fields.push_back(date_field("payment_date"));  // not a column: records a payment
    return update;
  }();
  return schema;
}

const RequestSchema& ReminderCreate() {
  // next_reminder_date is required, but the interval is not. Since the interval starts at 1, a
  // client cannot send 0 for "no repeat" and has to leave the key out.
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

// Built from ReminderCreate, so the limit of 160 on title and the interval's range are kept in one
// place.
const RequestSchema& ReminderUpdate() {
  static const RequestSchema schema = derive_update(ReminderCreate(), "ReminderUpdate", {});
  return schema;
}

const RequestSchema& BusinessIncomeCreate() {
  // Describes the income source only. The amounts come in separately, one period at a time,
  // through BusinessIncomeEntryCreate.
  static const RequestSchema schema = create_schema("BusinessIncomeCreate", {
                                                                                text_field("name").need().longest(120),
                                                                                text_field("category").longest(60),
                                                                                text_field("notes"),
                                                                                boolean_field("is_active").fallback(true),
                                                                            });
  return schema;
}

// Takes its fields from BusinessIncomeCreate with none named apart.
const RequestSchema& BusinessIncomeUpdate() {
  static const RequestSchema schema = derive_update(BusinessIncomeCreate(), "BusinessIncomeUpdate", {});
  return schema;
}

const RequestSchema& BusinessIncomeEntryCreate() {
  // period is a full date field, not a month text, and this schema does not ask for the first day
  // of the month. An amount of 0 is accepted, a negative one is not.
  static const RequestSchema schema = create_schema("BusinessIncomeEntryCreate", {
                                                                                     date_field("period").need(),
                                                                                     number_field("amount").need().at_least(0),
                                                                                     text_field("notes"),
                                                                                 });
  return schema;
}

// Written by hand and without period, so an entry's period is not among the fields an update
// offers. amount may be left out but not set to null, whereas notes has no such mark.
const RequestSchema& BusinessIncomeEntryUpdate() {
  static const RequestSchema schema = update_schema(
      "BusinessIncomeEntryUpdate", {number_field("amount").never_null().at_least(0), text_field("notes")});
  return schema;
}

// ---- extensions ----

const RequestSchema& ExtSettings() {
  // A missing settings key becomes an empty object, so readers get an object in that case too. The
  // contents are not described here, so their keys have to be checked by whoever uses them.
  static const RequestSchema schema = create_schema("ExtSettings", {object_field("settings").fallback(Json::object())});
  return schema;
}

// ---- foreign transfers ----

const RequestSchema& FxOutboundCreate() {
  // need() asks for the platform key, and shortest(1) also turns away an empty text, whose length
  // is 0. Both amounts must be above 0, which also lets later code divide one by the other, while
  // fees may be 0. fees_currency is optional and not tied to fees_native.
  static const RequestSchema schema =
      create_schema("FxOutboundCreate", {
                                            date_field("event_date").need(),
                                            text_field("platform").need().shortest(1).longest(60),
                                            choice_field("to_currency", FX_CURRENCIES).need(),
                                            number_field("from_amount_thb").need().above(0),
                                            number_field("to_amount_native").need().above(0),
                                            boolean_field("is_post_2024_income").fallback(true),
                                            number_field("fees_native").fallback(0.0).at_least(0),
                                            choice_field("fees_currency", FX_CURRENCIES),
                                            text_field("reference_no").longest(120),
                                            text_field("notes"),
                                        });
  return schema;
}

// A looser relative of FxInboundCreate: the date is optional and platform, the three parts and the
// fees are absent. The amount rules are repeated by hand, so keep the two in step.
const RequestSchema& FxInboundPreview() {
  static const RequestSchema schema = create_schema("FxInboundPreview", {
                                                                            choice_field("from_currency", FX_CURRENCIES).need(),
                                                                            number_field("from_amount_native").need().above(0),
                                                                            number_field("to_amount_thb").above(0),
                                                                            date_field("event_date"),
                                                                        });
  return schema;
}

const RequestSchema& FxInboundCreate() {
  // The three baht parts default to 0 each, and no rule compares their sum with to_amount_thb. For
  // example, 100 received with parts of 60, 30 and 0 meets every field rule, although the parts
  // add up to 90. to_amount_thb may be missing, but 0 is refused when given.
  // ack_principal_over_pool defaults to false, so the acknowledgement has to be sent explicitly.
  static const RequestSchema schema =
      create_schema("FxInboundCreate", {
                                           date_field("event_date").need(),
                                           text_field("platform").need().shortest(1).longest(60),
                                           choice_field("from_currency", FX_CURRENCIES).need(),
                                           number_field("from_amount_native").need().above(0),
                                           number_field("to_amount_thb").above(0),
                                           number_field("principal_thb").fallback(0.0).at_least(0),
                                           number_field("capital_gain_thb").fallback(0.0).at_least(0),
                                           number_field("dividend_thb").fallback(0.0).at_least(0),
                                           boolean_field("is_post_2024_income").fallback(true),
                                           boolean_field("ack_principal_over_pool").fallback(false),
                                           number_field("fees_native").fallback(0.0).at_least(0),
                                           choice_field("fees_currency", FX_CURRENCIES),
                                           text_field("reference_no").longest(120),
                                           text_field("notes"),
                                       });
  return schema;
}

const RequestSchema& FxTransferPatch() {
  // Nulls are kept: the ledger counts a null part as 0 and answers a null earned-date flag
  // itself, after its own checks of the row.
  static const RequestSchema schema =
      update_schema("FxTransferPatch", {
                                           text_field("reference_no").longest(120),
                                           text_field("notes"),
                                           number_field("principal_thb").at_least(0),
                                           number_field("capital_gain_thb").at_least(0),
                                           number_field("dividend_thb").at_least(0),
                                           boolean_field("is_post_2024_income"),
                                           boolean_field("ack_principal_over_pool").fallback(false).never_null(),
                                       });
  return schema;
}

// The reason is optional, and the limit of 500 applies only when one is given.
const RequestSchema& FxTransferVoid() {
  static const RequestSchema schema = create_schema("FxTransferVoid", {text_field("reason").longest(500)});
  return schema;
}

// Calling this builds every schema not built yet. The pointers refer to function-local statics, so
// they stay valid until the program exits and must not be deleted. The list is kept by hand: a new
// schema function compiles without being added here, and users of all() would then not see it.
std::vector<const RequestSchema*> all() {
  return {&HoldingCreate(),        &HoldingUpdate(),         &BuyRequest(),           &SellRequest(),
          &SwapRequest(),          &LeaseContractCreate(),   &LeaseContractUpdate(),  &LeaseEndEarly(),
          &LeasePayPeriod(),       &ExpenseCreate(),         &ExpenseUpdate(),        &CustomAssetCreate(),
          &CustomAssetUpdate(),    &LiabilityCreate(),       &LiabilityUpdate(),      &ReceivableCreate(),
          &ReceivableUpdate(),     &ReminderCreate(),        &ReminderUpdate(),       &BusinessIncomeCreate(),
          &BusinessIncomeUpdate(), &BusinessIncomeEntryCreate(), &BusinessIncomeEntryUpdate(), &ExtSettings(),
          &FxOutboundCreate(),     &FxInboundPreview(),      &FxInboundCreate(),      &FxTransferPatch(),
          &FxTransferVoid()};
}

}  // namespace schemas

}  // namespace nuvra
