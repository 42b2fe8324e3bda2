// Holding and trade bodies: field types, limits, value lists, create defaults and the
// partial-update rules.
#include <gtest/gtest.h>

#include "validation/validation_support.h"

namespace nuvra::testing {
namespace {

using namespace schemas;

// Runs holding and trade bodies through their request schemas and checks both the findings and the
// normalised body that comes out. This helper and the next build a small accepted body and lay the
// extra fields over it, with the extra value winning, so a case can spoil one field of an
// otherwise good body. A table covers single findings; the tests after it cover what a table row
// cannot show, namely defaults, dropped keys, null against absent, the order of findings and the
// path to a nested key.
Json holding(Json extra = Json::object()) {
  Json body{{"asset_type", "thai_equity"}, {"symbol", "AOT.BK"}, {"display_name", "ท่าอากาศยานไทย"}};
  body.update(extra);
  return body;
}

// Also serves as the base for the sell row, whose body accepts the same two fields.
Json buy(Json extra = Json::object()) {
  Json body{{"order_date", "2026-05-01"}, {"units", 100}};
  body.update(extra);
  return body;
}

// This letter takes three bytes in UTF-8, so 120 of them are 360 bytes. That tells a limit counted
// in characters from one counted in bytes.
std::string thai(std::size_t characters) {
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) text += "ก";
  return text;
}

// A row gives a label, the schema, the body, then the expected error type, field and message. Rows
// that should pass leave the last three blank.
TEST(HoldingSchemas, CasesTable) {
  // Whole-number fields accept 6.0 but not 6.5, and 18446744073709551615 is refused because it
  // lies beyond a signed 64-bit integer. A date must exist, so 30 February fails even in the leap
  // year 2024, and a time part is refused even at midnight. On create, null passes for fields with
  // a default but not for the required name and asset type; on update, null is refused for
  // quantity, average cost and currency too. The 120-character limit on the name holds on create
  // only: an update with 300 passes. Trades need units above 0, yet negative fees are accepted.
  const std::vector<SchemaCase> cases = {
      {"minimal create", HoldingCreate, holding(), "", "", ""},
      {"unknown asset type", HoldingCreate, holding({{"asset_type", "stock"}}), "enum", "asset_type",
       "Input should be 'mutual_fund', 'thai_equity', 'us_equity', 'sg_equity', 'thai_bond', 'cash', "
       "'gold_physical', 'real_estate' or 'crypto'"},
      {"negative quantity", HoldingCreate, holding({{"quantity", -1}}), "greater_than_equal", "quantity",
       "Input should be greater than or equal to 0"},
      {"coupon frequency 13", HoldingCreate, holding({{"coupon_frequency", 13}}), "less_than_equal",
       "coupon_frequency", "Input should be less than or equal to 12"},
      {"coupon frequency 0", HoldingCreate, holding({{"coupon_frequency", 0}}), "greater_than_equal",
       "coupon_frequency", ""},
      {"coupon frequency 6.0 is whole", HoldingCreate, holding({{"coupon_frequency", 6.0}}), "", "", ""},
      {"coupon frequency 6.5", HoldingCreate, holding({{"coupon_frequency", 6.5}}), "int_from_float",
       "coupon_frequency", ""},
      {"custom field value is a number", HoldingCreate, holding({{"custom_fields", {{"a", 5}}}}), "string_type",
       "custom_fields", ""},
      {"custom reminder is not an object", HoldingCreate, holding({{"custom_reminders", {{"x", "2026-01-01"}}}}),
       "dict_type", "custom_reminders", ""},
      {"missing display_name", HoldingCreate, Json{{"asset_type", "cash"}}, "missing", "display_name",
       "Field required"},
      {"without symbol passes", HoldingCreate, Json{{"asset_type", "real_estate"}, {"display_name", "คอนโด"}}, "",
       "", ""},
      {"symbol of 61 characters", HoldingCreate, holding({{"symbol", std::string(61, 'A')}}), "string_too_long",
       "symbol", "String should have at most 60 characters"},
      {"120 Thai characters fit", HoldingCreate, holding({{"display_name", thai(120)}}), "", "", ""},
      {"121 Thai characters do not", HoldingCreate, holding({{"display_name", thai(121)}}), "string_too_long",
       "display_name", "String should have at most 120 characters"},
      {"unknown gold kind", HoldingCreate, holding({{"gold_kind", "coin"}}), "enum", "gold_kind",
       "Input should be 'bar' or 'ornament'"},
      {"currency outside the list", HoldingCreate, holding({{"native_ccy", "KRW"}}), "enum", "native_ccy", ""},
      {"not a calendar day", HoldingCreate, holding({{"maturity_date", "2024-02-30"}}), "date_parsing",
       "maturity_date", "Input should be a valid date"},
      {"date with time", HoldingCreate, holding({{"maturity_date", "2024-02-03T00:00:00"}}), "date_parsing",
       "maturity_date", ""},
      {"withholding above 100", HoldingCreate, holding({{"withholding_tax_pct", 100.5}}), "less_than_equal",
       "withholding_tax_pct", "Input should be less than or equal to 100"},
      {"text for a number", HoldingCreate, holding({{"quantity", "abc"}}), "float_parsing", "quantity",
       "Input should be a valid number"},
      {"boolean for a number", HoldingCreate, holding({{"quantity", true}}), "float_parsing", "quantity", ""},
      {"number for text", HoldingCreate, holding({{"notes", 5}}), "string_type", "notes",
       "Input should be a valid string"},
      {"bad boolean", HoldingCreate, holding({{"is_occupied", "maybe"}}), "bool_parsing", "is_occupied",
       "Input should be a valid boolean"},
      {"null native_ccy left out", HoldingCreate, holding({{"native_ccy", nullptr}}), "", "", ""},
      {"null quantity left out", HoldingCreate, holding({{"quantity", nullptr}}), "", "", ""},
      {"null display_name refused", HoldingCreate, holding({{"display_name", nullptr}}), "string_type",
       "display_name", ""},
      {"null asset_type refused", HoldingCreate, holding({{"asset_type", nullptr}}), "enum", "asset_type", ""},
      {"whole number beyond int64", HoldingCreate, holding({{"coupon_frequency", 18446744073709551615ull}}),
       "int_parsing", "coupon_frequency", ""},

      {"update null quantity", HoldingUpdate, Json{{"quantity", nullptr}}, "float_parsing", "quantity", ""},
      {"update null avg cost", HoldingUpdate, Json{{"avg_cost_native", nullptr}}, "float_parsing",
       "avg_cost_native", ""},
      {"update null display name", HoldingUpdate, Json{{"display_name", nullptr}}, "string_type", "display_name",
       ""},
      {"update null currency", HoldingUpdate, Json{{"native_ccy", nullptr}}, "enum", "native_ccy", ""},
      {"update long display name passes", HoldingUpdate, Json{{"display_name", thai(300)}}, "", "", ""},
      {"update negative quantity", HoldingUpdate, Json{{"quantity", -0.5}}, "greater_than_equal", "quantity", ""},

      {"buy minimal", BuyRequest, buy(), "", "", ""},
      {"buy negative fees accepted", BuyRequest, buy({{"fees_native", -5}}), "", "", ""},
      {"buy zero units", BuyRequest, buy({{"units", 0}}), "greater_than", "units",
       "Input should be greater than 0"},
      {"buy zero amount", BuyRequest, buy({{"amount_native", 0}}), "greater_than", "amount_native", ""},
      {"buy bad state", BuyRequest, buy({{"state", "pending"}}), "enum", "state",
       "Input should be 'ordered', 'executed' or 'settled'"},
      {"buy without date", BuyRequest, Json{{"units", 1}}, "missing", "order_date", ""},
      {"sell zero nav", SellRequest, buy({{"nav_used", 0}}), "greater_than", "nav_used", ""},
      {"swap minimal", SwapRequest,
       Json{{"from_holding_id", 1}, {"to_holding_id", 2}, {"order_date", "2026-05-01"}, {"from_units", 10}}, "", "",
       ""},
      {"swap without from_units", SwapRequest,
       Json{{"from_holding_id", 1}, {"to_holding_id", 2}, {"order_date", "2026-05-01"}}, "missing", "from_units", ""},
      {"swap id as text number", SwapRequest,
       Json{{"from_holding_id", "x1"}, {"to_holding_id", 2}, {"order_date", "2026-05-01"}, {"from_units", 1}},
       "int_parsing", "from_holding_id", "Input should be a valid integer"},
  };
  for (const auto& test : cases) expect_case(test);
}

TEST(HoldingSchemas, CreateFillsDefaultsAndDropsNulls) {
  // Sends one null, one whole number and one unknown key, to show how each is treated in the
  // checked body.
  Json checked = validate(HoldingCreate(), holding({{"notes", nullptr}, {"quantity", 5}, {"extra", "ignored"}}));
  EXPECT_EQ(checked["quantity"], 5.0);
  // The type is checked separately because the JSON library treats 5 and 5.0 as equal, so the
  // comparison above would pass for an integer as well.
  EXPECT_TRUE(checked["quantity"].is_number_float());
  EXPECT_EQ(checked["avg_cost_native"], 0.0);
  EXPECT_EQ(checked["native_ccy"], "THB");
  // Notes has no default, so a null here leaves no trace in the body.
  EXPECT_FALSE(checked.contains("notes"));
  // Unknown keys are dropped silently rather than reported.
  EXPECT_FALSE(checked.contains("extra"));
  EXPECT_FALSE(checked.contains("coupon_rate"));

  // A null is left out like an absent field, so the default applies.
  Json nulls = validate(HoldingCreate(), holding({{"quantity", nullptr}, {"avg_cost_native", nullptr},
                                                  {"native_ccy", nullptr}, {"coupon_rate", nullptr}}));
  // This holds for create only: the table above expects an update to refuse a null quantity.
  EXPECT_EQ(nulls["quantity"], 0.0);
  EXPECT_EQ(nulls["avg_cost_native"], 0.0);
  EXPECT_EQ(nulls["native_ccy"], "THB");
  EXPECT_FALSE(nulls.contains("coupon_rate"));

  Json trade = validate(BuyRequest(), buy());
  // A trade sent without a state counts as already executed.
  EXPECT_EQ(trade["state"], "executed");
  EXPECT_EQ(trade["fees_native"], 0.0);
  // Neither units nor the amount is derived from the other; an amount that was not sent stays
  // absent.
  EXPECT_FALSE(trade.contains("amount_native"));
}

TEST(HoldingSchemas, UpdateKeepsOnlyWhatWasSentAndTellsNullFromAbsent) {
  // An update must not fill in defaults. If it did, an empty body would reset fields such as
  // quantity to 0.
  EXPECT_EQ(validate(HoldingUpdate(), Json::object()), Json::object());

  Json cleared = validate(HoldingUpdate(), Json{{"notes", nullptr}});
  // This has to come before the lookup below: indexing a missing key in a non-const JSON object
  // inserts it as null, so the null check alone would pass for an absent field.
  ASSERT_TRUE(cleared.contains("notes"));
  EXPECT_TRUE(cleared["notes"].is_null());
  // Only the cleared field may be present; a second key would overwrite something the caller did
  // not send.
  EXPECT_EQ(cleared.size(), 1u);

  // Fields that cannot change are not part of the update: ignored, not refused.
  Json ignored = validate(HoldingUpdate(), Json{{"symbol", "NEW"}, {"asset_type", "crypto"}, {"proj_id", "M1"}});
  EXPECT_EQ(ignored, Json::object());
}

TEST(HoldingSchemas, EveryFindingIsReportedInFieldOrder) {
  // Two required fields are missing and two sent ones are wrong, so four findings are due.
  // Checking does not stop at the first.
  Json detail = validation_detail(HoldingCreate(), Json{{"quantity", -1}, {"gold_kind", "coin"}});
  ASSERT_EQ(detail.size(), 4u) << detail.dump();
  // The order follows the schema's fields, so a missing field can come ahead of one that was sent.
  EXPECT_EQ(detail[0]["loc"], Json::array({"body", "asset_type"}));
  EXPECT_EQ(detail[1]["loc"], Json::array({"body", "display_name"}));
  EXPECT_EQ(detail[2]["loc"], Json::array({"body", "quantity"}));
  EXPECT_EQ(detail[3]["loc"], Json::array({"body", "gold_kind"}));
  // A body that is not an object at all gets a finding about the body itself.
  EXPECT_EQ(validation_detail(HoldingCreate(), Json::array())[0]["type"], "dict_type");
}

TEST(HoldingSchemas, CustomFieldErrorNamesTheKey) {
  // Only the key with the number 5 is reported; its neighbour holds text and passes.
  Json detail = validation_detail(HoldingCreate(), holding({{"custom_fields", {{"ok", "x"}, {"bad", 5}}}}));
  ASSERT_EQ(detail.size(), 1u);
  // The location goes one level deeper than the field, so a client can point at the entry that is
  // wrong.
  EXPECT_EQ(detail[0]["loc"], Json::array({"body", "custom_fields", "bad"}));
}

}  // namespace
}  // namespace nuvra::testing
