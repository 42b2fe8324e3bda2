/*
 * Builds the request schemas for creating and updating holdings and for buying, selling and
 * swapping, and registers them at start-up. Each accessor builds its schema on the first call and
 * returns the same object afterwards. The update schema is derived from the create schema, and buy
 * and sell share one field list, so a change to either base reaches both users.
 */
#include "valuation/schemas.h"

#include "valuation/rows.h"

namespace nuvra {

// These lists stand above the registrations because initialisation within one file runs from top
// to bottom, so a schema built during start-up finds them filled.
const std::vector<std::string> HOLDING_CURRENCIES = {"THB", "USD", "EUR", "GBP", "JPY", "CNY", "HKD", "SGD", "AUD"};
const std::vector<std::string> BOND_TYPES = {"savings", "corporate", "government", "perpetual"};
const std::vector<std::string> GOLD_KINDS = {"bar", "ornament"};
const std::vector<std::string> OCCUPANCY_STATUSES = {"rented", "self_occupied", "vacant"};

namespace schemas {

namespace {

// The trade fields buy and sell share, in their order.
std::vector<FieldSpec> trade_fields(bool buy) {
  // Neither field is required, but a value that is given must be greater than 0; 0 itself is
  // refused.
  std::vector<FieldSpec> amounts = {number_field("amount_native").above(0), number_field("units").above(0)};
  // Only the order differs between the two: a buy lists order_date, amount_native, units, and a
  // sell lists order_date, units, amount_native. The remaining fields follow in the same order for
  // both.
  if (!buy) std::swap(amounts[0], amounts[1]);
  std::vector<FieldSpec> fields = {date_field("order_date").need()};
  fields.insert(fields.end(), amounts.begin(), amounts.end());
  // Elements of an initializer list are const, so the loop takes each one by value; that copy can
  // then be moved into the vector.
  for (FieldSpec field : {number_field("nav_used").above(0), choice_field("state", TXN_STATES).fallback("executed"),
                          number_field("fees_native").fallback(0.0), text_field("confirmation_no"), text_field("notes")}) {
    fields.push_back(std::move(field));
  }
  return fields;
}

}  // namespace

const RequestSchema& HoldingCreate() {
  // A function-local static is built once, even when threads race for the first call, and the
  // returned reference stays valid while the program runs.
  static const RequestSchema schema = create_schema(
      "HoldingCreate",
      {
          choice_field("asset_type", ASSET_TYPES).need(),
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

const RequestSchema& HoldingUpdate() {
  // The lambda allows the derived schema to be adjusted in steps while the static itself stays
  // const.
  static const RequestSchema schema = [] {
    // Calling HoldingCreate() here also makes sure the base schema exists first, whatever order
    // the accessors are called in.
    RequestSchema update = derive_update(HoldingCreate(), "HoldingUpdate", {"asset_type", "symbol", "proj_id"});
    for (auto& field : update.fields) {
      // The 120-character limit applies on creation only: a name of 150 characters is refused
      // there but passes the length check in an update.
      if (field.name == "display_name") field.max_length.reset();
    }
    return update;
  }();
  return schema;
}

const RequestSchema& BuyRequest() {
  static const RequestSchema schema = create_schema("BuyRequest", trade_fields(true));
  return schema;
}

const RequestSchema& SellRequest() {
  static const RequestSchema schema = create_schema("SellRequest", trade_fields(false));
  return schema;
}

const RequestSchema& SwapRequest() {
  // Only the outgoing side must state its units; `to_units` may be left out, but has to be above 0
  // when present.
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

namespace {

// The constructors run during static initialisation. Each entry passes the accessor rather than a
// schema, so the function-local static remains the only instance. A new schema needs an entry here
// to be registered.
const SchemaRegistration registered[] = {
    SchemaRegistration{&HoldingCreate},
    SchemaRegistration{&HoldingUpdate},
    SchemaRegistration{&BuyRequest},
    SchemaRegistration{&SellRequest},
    SchemaRegistration{&SwapRequest},
};

}  // namespace

}  // namespace schemas

}  // namespace nuvra
