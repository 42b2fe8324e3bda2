// Transfer rows through the HTTP API: the list and its filters, patch, void and delete
// rules for each kind and status, the preview, and refused input.
#include "foreign_fixture.h"

namespace nuvra::testing {
namespace {

// Keeps the order of the answer, so comparing the result with a list of ids checks the sorting as
// well as which rows came back.
std::vector<std::int64_t> ids_of(const Json& list) {
  std::vector<std::int64_t> ids;
  for (const auto& item : list["items"]) ids.push_back(item["id"].get<std::int64_t>());
  return ids;
}

// Rows sort by event date, newest first, and rows of the same date by id, highest first: b and c
// share 2024-07-01 and c, entered later, leads. Row e is entered last but dated 2022, so it comes
// last, which shows that entry order alone doesn't decide.
TEST_F(ForeignLedger, ListIsNewestFirstWithYearFilterCountsAndYears) {
  std::int64_t a = outbound("2024-03-01", "USD", 1000, 30)["id"];
  std::int64_t b = outbound("2024-07-01", "USD", 1000, 30)["id"];
  std::int64_t c = outbound("2024-07-01", "EUR", 1000, 25)["id"];
  std::int64_t d = outbound("2025-01-02", "USD", 1000, 30)["id"];
  std::int64_t e = outbound("2022-12-31", "USD", 1000, 30)["id"];
  call("POST", transfer_path(e, "/void"), {{"reason", "typo"}});

  Json all = get("/api/foreign-investment/transfer");
  EXPECT_EQ(ids_of(all), (std::vector<std::int64_t>{d, c, b, a, e}));
  EXPECT_EQ(all["total_count"], 5);
  EXPECT_EQ(all["years_available"], Json::array({2025, 2024, 2022})) << "voided rows' years count too";

  // Three rows fall in 2024 and the limit keeps the first two after sorting. The list of years
  // ignores both the filter and the limit, so a client can still offer the other years.
  Json year = get("/api/foreign-investment/transfer?year=2024&limit=2");
  EXPECT_EQ(ids_of(year), (std::vector<std::int64_t>{c, b}));
  EXPECT_EQ(year["total_count"], 3) << "the limit caps items, not the count";
  EXPECT_EQ(year["years_available"], Json::array({2025, 2024, 2022}));
  EXPECT_EQ(ids_of(get("/api/foreign-investment/transfer?year=2022")), (std::vector<std::int64_t>{e}));
  EXPECT_EQ(get("/api/foreign-investment/transfer?year=2023")["total_count"], 0);
  EXPECT_EQ(ids_of(get("/api/foreign-investment/transfer?limit=0")).size(), 5u) << "a limit of 0 caps nothing";

  // The two years lie just outside the accepted range of 1900 to 2999, whose ends are requested
  // below. The other queries show that text which is only partly a number is refused rather than
  // cut short.
  for (const char* query : {"year=1899", "year=3000", "year=20x4", "limit=1.5", "limit=ten"}) {
    SCOPED_TRACE(query);
    Json refused = get(std::string("/api/foreign-investment/transfer?") + query, 422);
    EXPECT_TRUE(refused["detail"].is_array());
  }
  get("/api/foreign-investment/transfer?year=1900");
  get("/api/foreign-investment/transfer?year=2999");
}

// Creates one row of each kind, changes both, and compares the list with the answers those changes
// gave. The quotes, line break, tab, backslash and Thai text in the row must come through the list
// with the same escaping as in a single-row answer.
TEST_F(ForeignLedger, ListedItemsAreTheTransfersAsEveryOtherAnswerGivesThem) {
  bot_.publish("2025-01-10", "USD", 32.123456789);
  bot_.publish("2025-02-01", "USD", 32.123456789);
  Json out = outbound("2025-01-10", "USD", 100'000.5, 3'111.07,
                      {{"fees_native", 2.5}, {"fees_currency", "USD"}, {"reference_no", "TT \"9\""},
                       {"notes", "โอนผ่าน IBKR\nline two\ttab \\ back"}, {"is_post_2024_income", false}});
  // The computed amount is 1,000 x 32.123456789 = 32,123.456789 while the principal is 32,123.46.
  // The row is accepted, so the parts may differ from the amount by a fraction of a satang.
  Json in = inbound("2025-02-01", "USD", 1'000, 0, {{"to_amount_thb", nullptr}, {"principal_thb", 32'123.46}});
  Json voided = call("POST", transfer_path(in["id"], "/void"), {{"reason", "ซ้ำ"}});
  // Moves the test clock on so that the patch happens at a later time than the void. A list that
  // served times from before the patch would then differ from the patched answer.
  test().clock().advance(std::chrono::milliseconds(1));
  Json patched = call("PATCH", transfer_path(out["id"]), {{"notes", "แก้ไข"}});
  Json list = get("/api/foreign-investment/transfer");
  ASSERT_EQ(list["items"].size(), 2u);
  // The inbound row is dated 1 February and the outbound one 10 January, so newest first puts the
  // voided row at index 0.
  EXPECT_EQ(list["items"][0], voided);
  EXPECT_EQ(list["items"][1], patched);
  EXPECT_EQ(list["items"][0]["to_amount"], 1'000 * 32.123456789) << "computed amounts keep every digit";
  EXPECT_EQ(dump_json(list["items"][1]), dump_json(patched)) << "the same text, key for key";
}

TEST_F(ForeignLedger, PatchRulesForEachKindAndStatus) {
  Json out = outbound("2025-01-10", "USD", 100'000, 3'000);
  Json in = inbound("2025-02-01", "USD", 1'000, 33'000);
  std::string out_path = transfer_path(out["id"]), in_path = transfer_path(in["id"]);

  Json meta = call("PATCH", out_path, {{"reference_no", "TT-9"}, {"notes", "wire"}});
  EXPECT_EQ(meta["reference_no"], "TT-9");
  EXPECT_EQ(meta["notes"], "wire");
  // An explicit null clears a field, while a field left out of the body keeps its value. Code that
  // handles patches has to tell these two cases apart.
  Json cleared = call("PATCH", out_path, {{"notes", nullptr}});
  EXPECT_EQ(cleared["notes"], nullptr);
  EXPECT_EQ(cleared["reference_no"], "TT-9") << "fields not named stay";

  // The two refusals carry different texts, one for the classification amounts and one for the
  // income flag, and both use status 409 because the request is well formed but doesn't suit an
  // outbound row.
  EXPECT_EQ(call("PATCH", out_path, {{"capital_gain_thb", 1}}, 409)["detail"],
            "classification editable only on inbound rows");
  EXPECT_EQ(call("PATCH", out_path, {{"is_post_2024_income", false}}, 409)["detail"],
            "is_post_2024_income editable only on inbound rows");

  Json earned = call("PATCH", in_path, {{"is_post_2024_income", false}});
  EXPECT_EQ(earned["is_post_2024_income"], false);

  // These fields are ignored, not refused: the patch succeeds and the row keeps its values.
  // from_amount_native is the name used in requests, and the stored row shows it as from_amount.
  // The loop also checks effective_rate, which would move if one of the amounts had been changed.
  Json fixed = call("PATCH", in_path, {{"event_date", "2020-01-01"}, {"platform", "Other"}, {"to_amount", 1},
                                       {"from_amount_native", 5}, {"from_currency", "JPY"}, {"bot_rate", 1}});
  for (const char* key : {"event_date", "platform", "from_currency", "from_amount", "to_amount", "bot_rate",
                          "effective_rate"}) {
    EXPECT_EQ(fixed[key], in[key]) << key << " never changes after creation";
  }

  // The row is voided only after the patches above because the status blocks further edits, even
  // of notes, which were editable on an active row.
  call("POST", in_path + "/void", Json::object());
  EXPECT_EQ(call("PATCH", in_path, {{"notes", "late"}}, 409)["detail"], "voided rows are not editable");
  EXPECT_EQ(call("PATCH", transfer_path(999), {{"notes", "x"}}, 404)["detail"], "transfer not found");
  // An id that is not a number fails as invalid input with 422, while a well-formed id without a
  // row gives 404.
  call("PATCH", "/api/foreign-investment/transfer/abc", {{"notes", "x"}}, 422);
}

// The clock moves five minutes before each of the first two voids. If the second one wrote to the
// row, voided_at would differ and the comparison with the first answer would fail.
TEST_F(ForeignLedger, VoidIsOnceAndLeavesEveryPool) {
  outbound("2025-01-10", "USD", 100'000, 3'000);
  Json in = inbound("2025-02-01", "USD", 1'000, 33'000, {{"principal_thb", 30'000}, {"capital_gain_thb", 3'000}});
  std::string path = transfer_path(in["id"], "/void");

  test().clock().advance(std::chrono::minutes(5));
  Json voided = call("POST", path, {{"reason", "entered twice"}});
  EXPECT_EQ(voided["status"], "voided");
  EXPECT_EQ(voided["voided_at"], iso_timestamp_utc(test().clock().now()));
  EXPECT_EQ(voided["voided_reason"], "entered twice");

  test().clock().advance(std::chrono::minutes(5));
  Json again = call("POST", path, {{"reason", "other"}});
  EXPECT_EQ(again, voided) << "the second void returns the row unchanged";
  // Sends an empty body with no content type, so the endpoint must not insist on parsing JSON. The
  // row is already voided, and that still answers 200.
  auto bare = test().send("POST", path, "", "");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 200) << "the reason and its body are optional";

  // The inbound row had brought back 30,000 of principal and 3,000 of gain. Both sums are 0 once
  // it is voided, although the row itself can still be read.
  Json recovery = get("/api/foreign-investment/cost-recovery")["aggregate"];
  EXPECT_EQ(recovery["principal_returned_thb"], 0.0);
  EXPECT_EQ(recovery["taxable_brought_in_thb"], 0.0);
  EXPECT_EQ(row(in["id"])["status"], "voided") << "voided rows stay listed";

  EXPECT_EQ(call("POST", transfer_path(999, "/void"), Json::object(), 404)["detail"], "transfer not found");
  // Input is checked before the row's state: this row is already voided, and a valid reason would
  // simply return it, but 501 characters are refused with 422.
  Json long_reason = call("POST", path, {{"reason", std::string(501, 'x')}}, 422);
  EXPECT_EQ(long_reason["detail"][0]["loc"], Json::array({"body", "reason"}));
}

// The refusal depends on three things together: the row is inbound, it is active, and it has some
// gain or dividend. Each row created here differs from a refused one in at least one of them, or
// is itself refused.
TEST_F(ForeignLedger, DeleteRefusesOnlyActiveTaxableInboundRows) {
  std::int64_t out = outbound("2025-01-10", "USD", 100'000, 3'000)["id"];
  std::int64_t principal_only = inbound("2025-02-01", "USD", 100, 3'300)["id"];
  // One satang of dividend is enough to block the delete: 3,299.99 + 0.01 make up the 3,300
  // brought in. A check that rounded to whole baht would let this row go.
  std::int64_t dividend = inbound("2025-02-02", "USD", 100, 3'300,
                                  {{"principal_thb", 3'299.99}, {"dividend_thb", 0.01}})["id"];
  std::int64_t gain = inbound("2025-02-03", "USD", 100, 3'300, {{"principal_thb", 0}, {"capital_gain_thb", 3'300}})["id"];

  const std::string refusal =
      "ลบถาวรไม่ได้: แถวนี้เป็น inbound ที่มียอด taxable (กำไร/ปันผล) · ใช้ปุ่มยกเลิก (void) แทน · "
      "ระบบจะคงแถวไว้แบบขีดฆ่าเพื่อ audit defensibility";
  EXPECT_EQ(call("DELETE", transfer_path(dividend), nullptr, 409)["detail"], refusal);
  EXPECT_EQ(call("DELETE", transfer_path(gain), nullptr, 409)["detail"], refusal);
  EXPECT_EQ(row_count(), 4);

  // Voiding lifts the refusal, so the same dividend row that gave 409 above can now be deleted for
  // good.
  call("POST", transfer_path(dividend, "/void"), Json::object());
  EXPECT_EQ(call("DELETE", transfer_path(dividend), nullptr), (Json{{"deleted", dividend}}));
  EXPECT_EQ(call("DELETE", transfer_path(principal_only), nullptr), (Json{{"deleted", principal_only}}));
  EXPECT_EQ(call("DELETE", transfer_path(out), nullptr), (Json{{"deleted", out}}));
  EXPECT_EQ(call("DELETE", transfer_path(out), nullptr, 404)["detail"], "transfer not found");
  // Only the gain row is left, since it was refused and has not been voided.
  EXPECT_EQ(ids_of(get("/api/foreign-investment/transfer")), (std::vector<std::int64_t>{gain}));
}

// The ledger holds 100,000 baht sent out in USD and 20,000 in EUR, with 5,000 returned from EUR.
// The baseline splits the previewed amount using its own currency only, while the totals and the
// declared figure work on the sums of both currencies.
TEST_F(ForeignLedger, PreviewShowsThePerCurrencyBaselineBesideAllCurrencyFigures) {
  outbound("2025-01-10", "USD", 100'000, 3'000);
  outbound("2025-01-11", "EUR", 20'000, 540);
  inbound("2025-02-01", "EUR", 140, 5'000);
  const std::string path = "/api/foreign-investment/transfer/inbound/preview";

  // EUR principal left is 20,000 - 5,000 = 15,000, so 30,000 splits into 15,000 principal and
  // 15,000 gain. Over both currencies, 120,000 - 5,000 = 115,000 of cost remains, which covers the
  // 30,000 in full, so nothing is declared.
  Json preview = call("POST", path, {{"from_currency", "EUR"}, {"from_amount_native", 800}, {"to_amount_thb", 30'000}});
  EXPECT_EQ(preview, (Json{{"from_currency", "EUR"},
                           {"requested_native", 800.0},
                           {"to_amount_thb_input", 30'000.0},
                           {"bot_used", nullptr},
                           {"total_outbound_thb", 120'000.0},
                           {"principal_returned_thb_prior", 5'000.0},
                           {"net_capital_abroad_thb", 115'000.0},
                           {"fifo_baseline_principal_thb", 15'000.0},
                           {"fifo_baseline_capital_gain_thb", 15'000.0},
                           {"total_inbound_thb_prior", 5'000.0},
                           {"cost_remaining_thb", 115'000.0},
                           {"declared_thb_preview", 0.0},
                           {"realised_gain_thb_preview", 0.0},
                           {"cost_thb_basis_consumed", 30'000.0},
                           {"pool_available_native", 800.0},
                           {"is_sufficient", true},
                           {"consumption_detail", Json::array()}}))
      << "the EUR baseline ignores USD rows; the declared figure counts every currency";

  // USD alone still has its 100,000 of principal, which leaves 30,000 as baseline gain. The cost
  // consumed is capped at the 115,000 remaining over both currencies, and together with the
  // declared 15,000 it makes up the 130,000.
  Json large = call("POST", path, {{"from_currency", "USD"}, {"from_amount_native", 4'000}, {"to_amount_thb", 130'000}});
  EXPECT_EQ(large["fifo_baseline_principal_thb"], 100'000.0);
  EXPECT_EQ(large["fifo_baseline_capital_gain_thb"], 30'000.0);
  EXPECT_EQ(large["declared_thb_preview"], 15'000.0) << "5,000 + 130,000 − 120,000";
  EXPECT_EQ(large["cost_thb_basis_consumed"], 115'000.0);
  EXPECT_EQ(row_count(), 3) << "a preview writes no transfer";

  // Without a baht amount or a date there is nothing to price the request with. The reply is an
  // object holding only an error text, fetched here in the same way as a normal preview, so a
  // client has to look for the error key.
  EXPECT_EQ(call("POST", path, {{"from_currency", "USD"}, {"from_amount_native", 10}}),
            (Json{{"error", "to_amount_thb หรือ event_date จำเป็นต้องส่ง อย่างใดอย่างหนึ่ง"}}));

  // The zeros here are fillers and not ledger figures: 120,000 baht has been sent out, yet
  // total_outbound_thb is 0. A client must check bot_unavailable before it reads the other fields.
  Json unavailable = call("POST", path, {{"from_currency", "USD"}, {"from_amount_native", 10}, {"event_date", "2025-03-03"}});
  EXPECT_EQ(unavailable, (Json{{"from_currency", "USD"},
                               {"requested_native", 10.0},
                               {"to_amount_thb_input", nullptr},
                               {"bot_unavailable", true},
                               {"is_sufficient", true},
                               {"fifo_baseline_principal_thb", 0},
                               {"fifo_baseline_capital_gain_thb", 0},
                               {"declared_thb_preview", 0},
                               {"realised_gain_thb_preview", 0},
                               {"cost_thb_basis_consumed", 0},
                               {"total_outbound_thb", 0},
                               {"total_inbound_thb_prior", 0},
                               {"principal_returned_thb_prior", 0},
                               {"net_capital_abroad_thb", 0},
                               {"cost_remaining_thb", 0},
                               {"pool_available_native", 10.0},
                               {"consumption_detail", Json::array()}}));

  // The same date had no rate a moment ago and now has one, so the earlier miss must not have been
  // kept. The amount becomes 10 x 33.3 = 333, which fits within the USD principal and leaves no
  // gain.
  bot_.publish("2025-03-03", "USD", 33.3);
  Json priced = call("POST", path, {{"from_currency", "USD"}, {"from_amount_native", 10}, {"event_date", "2025-03-03"}});
  EXPECT_EQ(priced["bot_used"], 33.3);
  EXPECT_EQ(priced["to_amount_thb_input"], 333.0);
  EXPECT_EQ(priced["fifo_baseline_principal_thb"], 333.0);
}

// Each case spoils one field of a body that is otherwise accepted, so the field named in the first
// error can be checked exactly. The second half stores values that sit right on the limits.
TEST_F(ForeignLedger, BadInputIsRefusedBeforeAnythingIsStored) {
  Json outbound_body = {{"event_date", "2025-01-10"}, {"platform", "IBKR"}, {"to_currency", "USD"},
                        {"from_amount_thb", 1000}, {"to_amount_native", 30}};
  Json inbound_body = {{"event_date", "2025-01-10"}, {"platform", "IBKR"}, {"from_currency", "USD"},
                       {"from_amount_native", 30}, {"to_amount_thb", 1000}, {"principal_thb", 1000}};
  struct Case {
    const char* path;
    Json base;
    const char* field;
    Json value;  // null: the field left out
  };
  // Builds 61 Thai characters, one more than the limit accepted further down. Each takes three
  // bytes in UTF-8, so the length must be counted in characters.
  std::string thai_name;
  for (int i = 0; i < 61; ++i) thai_name += "ก";
  // 1e12 + 1 is exact in a double, so it really is above the limit of 1e12 and is not rounded back
  // onto it. The cases cover creation of both kinds and the preview, because each endpoint reads
  // its own set of fields.
  const Case cases[] = {
      {"/transfer", outbound_body, "event_date", nullptr},
      {"/transfer", outbound_body, "event_date", "2024-02-30"},
      {"/transfer", outbound_body, "platform", ""},
      {"/transfer", outbound_body, "platform", thai_name},
      {"/transfer", outbound_body, "to_currency", "THB"},
      {"/transfer", outbound_body, "to_currency", "XYZ"},
      {"/transfer", outbound_body, "from_amount_thb", 0},
      {"/transfer", outbound_body, "to_amount_native", -1},
      {"/transfer", outbound_body, "from_amount_thb", 1e12 + 1},
      {"/transfer", outbound_body, "fees_native", -0.5},
      {"/transfer", outbound_body, "fees_currency", "THB"},
      {"/transfer", outbound_body, "reference_no", std::string(121, 'r')},
      {"/transfer/inbound", inbound_body, "from_currency", "THB"},
      {"/transfer/inbound", inbound_body, "from_amount_native", nullptr},
      {"/transfer/inbound", inbound_body, "to_amount_thb", 0},
      {"/transfer/inbound", inbound_body, "to_amount_thb", 2e12},
      {"/transfer/inbound", inbound_body, "principal_thb", -1},
      {"/transfer/inbound", inbound_body, "dividend_thb", 1e13},
      {"/transfer/inbound/preview", Json{{"from_currency", "USD"}, {"from_amount_native", 10}}, "from_amount_native",
       1e12 * 10},
      {"/transfer/inbound/preview", Json{{"from_currency", "USD"}, {"from_amount_native", 10}}, "from_currency", "JPN"},
  };
  for (const auto& c : cases) {
    // Works on a copy, so the change made for one case stays out of the table entry it came from.
    Json body = c.base;
    // A null in the table means the field is removed. A JSON null is therefore not sent to the
    // server by any of these cases.
    if (c.value.is_null()) {
      body.erase(c.field);
    } else {
      body[c.field] = c.value;
    }
    SCOPED_TRACE(std::string(c.path) + " " + c.field);
    Json refused = call("POST", std::string("/api/foreign-investment") + c.path, body, 422);
    ASSERT_TRUE(refused["detail"].is_array());
    EXPECT_EQ(refused["detail"][0]["loc"], Json::array({"body", c.field}));
  }
  // Checked after the whole loop: a single refused request that still wrote its row would show up
  // here.
  EXPECT_EQ(row_count(), 0);

  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "ก";
  Json body = outbound_body;
  body["platform"] = sixty;
  body["from_amount_thb"] = 1e12;
  Json stored = call("POST", "/api/foreign-investment/transfer", body);
  EXPECT_EQ(stored["platform"], sixty) << "60 Thai characters fit although they are 180 bytes";
  EXPECT_EQ(stored["from_amount"], 1e12);
  // The stored row is outbound, and a classification amount within the limits would get 409 there,
  // as the patch rules show. The 422 therefore means that limits are checked before the kind of
  // row.
  Json patched = call("PATCH", transfer_path(stored["id"]), {{"principal_thb", 1e12 + 1}}, 422);
  EXPECT_EQ(patched["detail"][0]["loc"], Json::array({"body", "principal_thb"}));
}

}  // namespace
}  // namespace nuvra::testing
