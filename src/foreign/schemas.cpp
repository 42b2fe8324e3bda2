/*
 * Declares what each ledger request may carry: its fields, which are required, their defaults and
 * their limits. Each schema is built on first call and shared by reference from then on, and the
 * array at the end registers them all. Amounts have only lower bounds here;
 * foreign/request_limits.cpp adds the ceiling on copies. Rules that compare fields with each other
 * or with the ledger, such as a split matching its baht amount, lie outside these schemas, in
 * pools.cpp.
 */
#include "foreign/schemas.h"

#include "foreign/rows.h"

namespace nuvra {

namespace schemas {

// Both amounts must be above 0, while a fee may be exactly 0. SQLite does not enforce VARCHAR
// lengths, so the limits of 60 and 120 are what hold these texts to the sizes the table declares.
const RequestSchema& FxOutboundCreate() {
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

// Only the currency and the foreign amount are required. The baht amount may be left out, but when
// given it must be above 0.
const RequestSchema& FxInboundPreview() {
  static const RequestSchema schema = create_schema("FxInboundPreview", {
                                                                            choice_field("from_currency", FX_CURRENCIES).need(),
                                                                            number_field("from_amount_native").need().above(0),
                                                                            number_field("to_amount_thb").above(0),
                                                                            date_field("event_date"),
                                                                        });
  return schema;
}

// The parts default to 0 one by one, so a request that names none of them carries a split of 0 + 0
// + 0, which check_split refuses for an amount of 1000 baht. The acknowledgement defaults to
// false, so going over the pool has to be confirmed explicitly.
const RequestSchema& FxInboundCreate() {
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

// No field is required, so a patch may name just what it changes. Amounts, currencies, platform
// and event date are absent: a patch can reclassify the baht of a row but not alter what was
// transferred.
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

// The reason may be left out; voided_reason is nullable to match.
const RequestSchema& FxTransferVoid() {
  static const RequestSchema schema = create_schema("FxTransferVoid", {text_field("reason").longest(500)});
  return schema;
}

namespace {

// A new schema needs its own entry here to be registered; declaring its function is not enough.
const SchemaRegistration registered[] = {
    SchemaRegistration{&FxOutboundCreate},
    SchemaRegistration{&FxInboundPreview},
    SchemaRegistration{&FxInboundCreate},
    SchemaRegistration{&FxTransferPatch},
    SchemaRegistration{&FxTransferVoid},
};

}  // namespace

}  // namespace schemas

}  // namespace nuvra
