// Lease, expense, custom-asset, side-ledger and foreign-transfer bodies.
#include <gtest/gtest.h>

#include <set>

#include "property/rows.h"
#include "validation/validation_support.h"

namespace nuvra::testing {
namespace {

using namespace schemas;

// Checks the ledger-type request schemas in four ways: single findings from a table, defaults on
// create, the effect of a checked body on a stored row, and the registry that finds schemas by
// name. The constants below are small accepted bodies, and this helper lays changes over one of
// them. It takes the body by value, so the shared constants stay as they are from one case to the
// next. The row tests show why null handling matters: what the schema leaves out keeps the row's
// value, and what it passes on as null clears it.
Json with(Json body, const Json& extra) {
  body.update(extra);
  return body;
}

// Holds just the required lease fields; the table's row without rent shows that dropping one of
// them is refused.
const Json LEASE = {{"holding_id", 3}, {"start_date", "2026-01-31"}, {"rent_monthly", 15000}};
const Json EXPENSE = {{"name", "ค่าน้ำ"}};
const Json ASSET = {{"ext_id", "vehicle"}, {"name", "รถ"}};
// The anchor day is required, while the grace period is left out here so that its default can be
// tested.
const Json RECEIVABLE = {{"name", "ส่วนแบ่ง"}, {"anchor_day", 25}};
const Json REMINDER = {{"title", "ต่อภาษีรถ"}, {"next_reminder_date", "2026-07-01"}};
// 33000 baht for 1000 USD, a rate of 33. Both amounts are required to be positive in spirit of a
// real transfer, and the table tries a zero baht amount.
const Json OUTBOUND = {{"event_date", "2026-05-01"},
                       {"platform", "IBKR"},
                       {"to_currency", "USD"},
                       {"from_amount_thb", 33000},
                       {"to_amount_native", 1000}};
// Carries no baht amounts at all: they are optional on the way in, and the principal defaults to
// 0.
const Json INBOUND = {
    {"event_date", "2026-05-01"}, {"platform", "IBKR"}, {"from_currency", "USD"}, {"from_amount_native", 500}};

// Same row layout as the holding table: label, schema, body, then error type, field and message,
// blank where the body should pass.
TEST(LedgerSchemas, CasesTable) {
  // Length and range rows sit one step past the limit, such as 41 characters against 40, due day
  // 32 against 31 or 161 against 160. For updates, null is refused where the row needs a value
  // (start date, rent, name) and accepted where it means "clear" (end date, notify, notes). 29
  // February 2026 fails because 2026 is not a leap year. Custom asset fields take values of any
  // type, unlike the text-only ones on holdings. An expense kind is free text, but a liability
  // kind must come from a list. Transfer amounts must be above 0, while a principal or fee is
  // refused only below 0.
  const std::vector<SchemaCase> cases = {
      // Leases.
      {"lease minimal", LeaseContractCreate, LEASE, "", "", ""},
      {"lease without rent", LeaseContractCreate, Json{{"holding_id", 3}, {"start_date", "2026-01-31"}}, "missing",
       "rent_monthly", ""},
      {"lease null start", LeaseContractCreate, with(LEASE, {{"start_date", nullptr}}), "date_parsing", "start_date",
       ""},
      {"lease negative broker fee", LeaseContractCreate, with(LEASE, {{"broker_fee", -1}}), "greater_than_equal",
       "broker_fee", ""},
      {"lease impossible end", LeaseContractCreate, with(LEASE, {{"end_date", "2026-02-29"}}), "date_parsing",
       "end_date", ""},
      {"lease update null start", LeaseContractUpdate, Json{{"start_date", nullptr}}, "date_parsing", "start_date",
       ""},
      {"lease update null rent", LeaseContractUpdate, Json{{"rent_monthly", nullptr}}, "float_parsing",
       "rent_monthly", ""},
      {"lease update null ended_early", LeaseContractUpdate, Json{{"ended_early", nullptr}}, "bool_parsing",
       "ended_early", ""},
      {"lease update clears end", LeaseContractUpdate, Json{{"end_date", nullptr}}, "", "", ""},
      {"end early without date", LeaseEndEarly, Json::object(), "", "", ""},
      {"pay period negative", LeasePayPeriod, Json{{"amount", -100}}, "greater_than_equal", "amount", ""},

      // Expenses and custom assets.
      {"expense minimal", ExpenseCreate, EXPENSE, "", "", ""},
      {"expense due day 32", ExpenseCreate, with(EXPENSE, {{"due_day", 32}}), "less_than_equal", "due_day",
       "Input should be less than or equal to 31"},
      {"expense every 0 months", ExpenseCreate, with(EXPENSE, {{"every_months", 0}}), "greater_than_equal",
       "every_months", "Input should be greater than or equal to 1"},
      {"expense bad direction", ExpenseCreate, with(EXPENSE, {{"direction", "sideways"}}), "enum", "direction",
       "Input should be 'outflow' or 'inflow'"},
      {"expense category of 41", ExpenseCreate, with(EXPENSE, {{"category", std::string(41, 'c')}}),
       "string_too_long", "category", "String should have at most 40 characters"},
      {"expense kind is free text", ExpenseCreate, with(EXPENSE, {{"kind", "service"}}), "", "", ""},
      {"expense update null name", ExpenseUpdate, Json{{"name", nullptr}}, "string_type", "name", ""},
      {"expense update null is_active", ExpenseUpdate, Json{{"is_active", nullptr}}, "bool_parsing", "is_active", ""},
      {"expense update clears notify", ExpenseUpdate, Json{{"notify", nullptr}}, "", "", ""},
      {"asset minimal", CustomAssetCreate, ASSET, "", "", ""},
      {"asset ext id of 33", CustomAssetCreate, with(ASSET, {{"ext_id", std::string(33, 'e')}}), "string_too_long",
       "ext_id", ""},
      {"asset fields of any type", CustomAssetCreate, with(ASSET, {{"custom_fields", {{"year", 2019}, {"ev", true}}}}),
       "", "", ""},
      {"asset fields not an object", CustomAssetCreate, with(ASSET, {{"custom_fields", Json::array()}}), "dict_type",
       "custom_fields", "Input should be a valid dictionary"},
      {"asset negative value", CustomAssetCreate, with(ASSET, {{"value_thb", -1}}), "greater_than_equal", "value_thb",
       ""},
      {"asset update null value", CustomAssetUpdate, Json{{"value_thb", nullptr}}, "float_parsing", "value_thb", ""},
      {"asset update clears networth flag", CustomAssetUpdate, Json{{"include_in_networth", nullptr}}, "", "", ""},

      // Side ledgers.
      {"receivable grace 31", ReceivableCreate, with(RECEIVABLE, {{"grace_days", 31}}), "less_than_equal",
       "grace_days", "Input should be less than or equal to 30"},
      {"receivable anchor 0", ReceivableCreate, with(RECEIVABLE, {{"anchor_day", 0}}), "greater_than_equal",
       "anchor_day", ""},
      {"receivable without anchor", ReceivableCreate, Json{{"name", "x"}}, "missing", "anchor_day", ""},
      {"receivable update payment date", ReceivableUpdate, Json{{"payment_date", "2026-05-20"}}, "", "", ""},
      {"receivable update bad payment date", ReceivableUpdate, Json{{"payment_date", "20-05-2026"}}, "date_parsing",
       "payment_date", ""},
      {"reminder repeat 3651", ReminderCreate, with(REMINDER, {{"repeat_interval_days", 3651}}), "less_than_equal",
       "repeat_interval_days", ""},
      {"reminder title of 161", ReminderCreate, with(REMINDER, {{"title", std::string(161, 't')}}),
       "string_too_long", "title", "String should have at most 160 characters"},
      {"reminder update null date", ReminderUpdate, Json{{"next_reminder_date", nullptr}}, "date_parsing",
       "next_reminder_date", ""},
      {"liability bad kind", LiabilityCreate, Json{{"name", "กู้"}, {"kind", "loan"}}, "enum", "kind",
       "Input should be 'mortgage', 'car_loan', 'credit', 'personal' or 'other'"},
      {"liability rate above 100", LiabilityCreate, Json{{"name", "กู้"}, {"interest_rate_pct", 101}},
       "less_than_equal", "interest_rate_pct", ""},
      {"liability update null outstanding", LiabilityUpdate, Json{{"outstanding_thb", nullptr}}, "float_parsing",
       "outstanding_thb", ""},
      {"business without name", BusinessIncomeCreate, Json{{"category", "shop"}}, "missing", "name", ""},
      {"business category of 61", BusinessIncomeCreate, Json{{"name", "n"}, {"category", std::string(61, 'c')}},
       "string_too_long", "category", ""},
      {"entry without amount", BusinessIncomeEntryCreate, Json{{"period", "2026-04-01"}}, "missing", "amount", ""},
      {"entry update null amount", BusinessIncomeEntryUpdate, Json{{"amount", nullptr}}, "float_parsing", "amount",
       ""},
      {"entry update clears notes", BusinessIncomeEntryUpdate, Json{{"notes", nullptr}}, "", "", ""},
      {"settings not an object", ExtSettings, Json{{"settings", "x"}}, "dict_type", "settings", ""},

      // Foreign transfers.
      {"outbound minimal", FxOutboundCreate, OUTBOUND, "", "", ""},
      {"outbound empty platform", FxOutboundCreate, with(OUTBOUND, {{"platform", ""}}), "string_too_short",
       "platform", "String should have at least 1 character"},
      {"outbound platform of 61", FxOutboundCreate, with(OUTBOUND, {{"platform", std::string(61, 'p')}}),
       "string_too_long", "platform", ""},
      {"outbound to THB", FxOutboundCreate, with(OUTBOUND, {{"to_currency", "THB"}}), "enum", "to_currency",
       "Input should be 'USD', 'SGD', 'HKD', 'JPY', 'EUR', 'GBP', 'AUD', 'CHF', 'CNY', 'KRW', 'NZD' or 'CAD'"},
      {"outbound zero baht", FxOutboundCreate, with(OUTBOUND, {{"from_amount_thb", 0}}), "greater_than",
       "from_amount_thb", ""},
      {"outbound negative fees", FxOutboundCreate, with(OUTBOUND, {{"fees_native", -1}}), "greater_than_equal",
       "fees_native", ""},
      {"outbound reference of 121", FxOutboundCreate, with(OUTBOUND, {{"reference_no", std::string(121, 'r')}}),
       "string_too_long", "reference_no", ""},
      {"inbound minimal", FxInboundCreate, INBOUND, "", "", ""},
      {"inbound negative principal", FxInboundCreate, with(INBOUND, {{"principal_thb", -1}}), "greater_than_equal",
       "principal_thb", ""},
      {"inbound zero baht", FxInboundCreate, with(INBOUND, {{"to_amount_thb", 0}}), "greater_than", "to_amount_thb",
       ""},
      {"preview without amount", FxInboundPreview, Json{{"from_currency", "USD"}}, "missing", "from_amount_native",
       ""},
      {"patch null parts kept for the ledger", FxTransferPatch,
       Json{{"principal_thb", nullptr}, {"is_post_2024_income", nullptr}}, "", "", ""},
      {"patch negative gain", FxTransferPatch, Json{{"capital_gain_thb", -1}}, "greater_than_equal",
       "capital_gain_thb", ""},
      {"void reason of 501", FxTransferVoid, Json{{"reason", std::string(501, 'v')}}, "string_too_long", "reason",
       "String should have at most 500 characters"},
  };
  for (const auto& test : cases) expect_case(test);
}

TEST(LedgerSchemas, CreateDefaults) {
  // The body sends neither field checked below, so both values come from the schema.
  Json receivable = validate(ReceivableCreate(), RECEIVABLE);
  EXPECT_EQ(receivable["grace_days"], 5);
  EXPECT_EQ(receivable["is_active"], true);

  // The null direction is treated as not sent, and the schema has no default of its own to put in
  // its place.
  Json expense = validate(ExpenseCreate(), with(EXPENSE, {{"direction", nullptr}}));
  EXPECT_EQ(expense["category"], "other");
  EXPECT_EQ(expense["kind"], "recurring");
  EXPECT_EQ(expense["amount"], 0.0);
  EXPECT_FALSE(expense.contains("direction"));  // the row's own default ("outflow") applies

  // The body has no baht figures or flags, so the three values below are all filled in by the
  // schema.
  Json inbound = validate(FxInboundCreate(), INBOUND);
  EXPECT_EQ(inbound["principal_thb"], 0.0);
  EXPECT_EQ(inbound["ack_principal_over_pool"], false);
  EXPECT_EQ(inbound["is_post_2024_income"], true);

  // A missing settings object becomes an empty one, so code that reads it finds an object either
  // way.
  EXPECT_EQ(validate(ExtSettings(), Json::object())["settings"], Json::object());
  // The acknowledgement flag is the one default a patch fills in. The income flag, which defaults
  // to true on create, has to stay absent here, or an unrelated patch would change it.
  Json patch_defaults{{"ack_principal_over_pool", false}};
  EXPECT_EQ(validate(FxTransferPatch(), Json::object()), patch_defaults);
}

TEST(LedgerSchemas, CheckedBodiesApplyOntoRows) {
  // A create body leaves nulls out, so the row keeps its program defaults.
  Expense expense;
  // The null notify is dropped by the schema, so the row keeps its own default of true. A due day
  // of 5.0 is accepted as whole and reaches the row as the integer 5.
  apply_json(expense, validate(ExpenseCreate(), with(EXPENSE, {{"notify", nullptr}, {"due_day", 5.0}})));
  EXPECT_EQ(expense.name, "ค่าน้ำ");
  EXPECT_EQ(expense.notify, true);
  // Direction was never sent; this value comes from the row type, not from the schema.
  EXPECT_EQ(expense.direction, "outflow");
  EXPECT_EQ(expense.due_day, 5);

  // A partial update touches only what was sent; a null clears.
  LeaseContract lease;
  // These starting values differ from what the update sends, so a field that is wrongly touched or
  // wrongly skipped shows up below.
  lease.rent_monthly = 15000;
  // The date library builds 31 January 2027 from year, month and day.
  lease.end_date = date::year{2027} / 1 / 31;
  lease.tenant_note = "คุณเอ";
  // One null and one new value are sent; rent and tenant note are left out and must survive.
  apply_json(lease, validate(LeaseContractUpdate(), Json{{"end_date", nullptr}, {"agent_note", "ใหม่"}}));
  EXPECT_EQ(lease.rent_monthly, 15000);
  // The null was kept by the update schema and emptied the optional date. A create schema would
  // have dropped it.
  EXPECT_FALSE(lease.end_date.has_value());
  EXPECT_EQ(lease.tenant_note, "คุณเอ");
  EXPECT_EQ(lease.agent_note, "ใหม่");
}

TEST(LedgerSchemas, LaxInputFormsAreNormalised) {
  // Numbers and a boolean sent as text: "25" becomes 25, "1500.5" becomes 1500.5 and "no" becomes
  // false.
  Json checked = validate(ReceivableCreate(), Json{{"name", "x"}, {"anchor_day", "25"}, {"amount", "1500.5"},
                                                   {"is_active", "no"}, {"last_paid_period_start", "2026-05-01"}});
  EXPECT_EQ(checked["anchor_day"], 25);
  // Equality alone would also accept 25.0, so the integer type is checked on its own.
  EXPECT_TRUE(checked["anchor_day"].is_number_integer());
  EXPECT_EQ(checked["amount"], 1500.5);
  EXPECT_EQ(checked["is_active"], false);
  // The leniency stops at booleans: true is not read as the number 1, even though the text "25" is
  // read as a number.
  Json refused = validation_detail(ReceivableCreate(), Json{{"name", "x"}, {"anchor_day", true}});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["type"], "int_parsing");
}

TEST(LedgerSchemas, EverySchemaIsDeclaredOnceWithItsName) {
  std::set<std::string> names;
  for (const RequestSchema* schema : schemas::all()) {
    // Inserting into the set reports false for a name already seen, so a duplicate fails here with
    // that name in the message.
    EXPECT_TRUE(names.insert(schema->name).second) << schema->name;
    EXPECT_FALSE(schema->fields.empty()) << schema->name;
    // Compares addresses, not contents: the lookup must return the very object that the full list
    // holds, not a copy or another schema under the same name.
    EXPECT_EQ(&schemas::find(schema->name), schema) << schema->name;
  }
  // Every schema the endpoints validate against is registered under its own name.
  for (const char* expected :
       {"BusinessIncomeCreate", "BusinessIncomeEntryCreate", "BusinessIncomeEntryUpdate", "BusinessIncomeUpdate",
        "BuyRequest", "CustomAssetCreate", "CustomAssetUpdate", "ExpenseCreate", "ExpenseUpdate", "ExtSettings",
        "FxInboundCreate", "FxInboundPreview", "FxOutboundCreate", "FxTransferPatch", "FxTransferVoid",
        "HoldingCreate", "HoldingUpdate", "LeaseContractCreate", "LeaseContractUpdate", "LeaseEndEarly",
        "LeasePayNamedPeriod", "LeasePayPeriod", "LiabilityCreate", "LiabilityUpdate", "ReceivableCreate",
        "ReceivableUpdate", "ReminderCreate", "ReminderUpdate", "SellRequest", "SwapRequest"}) {
    // Checks in one direction only: a listed name must be registered, while a registered schema
    // that is not listed passes.
    EXPECT_TRUE(names.count(expected)) << expected;
  }
  // An unknown name throws rather than returning an empty schema, which would accept a body
  // unchecked.
  EXPECT_THROW(schemas::find("NoSuchSchema"), std::out_of_range);
}

}  // namespace
}  // namespace nuvra::testing
