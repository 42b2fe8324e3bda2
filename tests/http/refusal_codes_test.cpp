// Every refusal the server answers carries its stable code beside the detail it has
// always had: one table through the HTTP API, from dispatch to holdings, trades and
// settings. The restore and data-source refusals, which have no endpoint yet, are checked
// where those services are tested (tests/store/engine_test.cpp).
#include <set>

#include "core/error_codes.h"
#include "valuation/valuation_fixture.h"

namespace nuvra::testing {
namespace {

// One request and the answer it must get. `name` only labels failures, through SCOPED_TRACE. The
// table fills these fields by position, so moving a field here means moving it in each row as
// well.
struct Refusal {
  std::string name;
  std::string method;
  std::string path;
  Json body;  // null: no body
  httplib::Headers headers;
  int status;
  Json detail;  // null: only the code and status are checked (422 lists)
  std::string code;
};

class RefusalCodes : public PortfolioTest {
 protected:
  // Registers P1 before the test body runs, so rows naming P1 get past the register check and
  // reach the refusal they are after. The row with NOPE relies on that project staying
  // unregistered.
  void SetUp() override { add_fund_master("P1"); }

  // Creates a holding through the fixture's create() and returns its id. The average cost is 0
  // because none of the refusals here depends on cost.
  std::int64_t holding(const std::string& type, const std::string& symbol, double quantity,
                       const std::string& currency = "THB") {
    Json body = {{"asset_type", type},     {"symbol", symbol},     {"display_name", symbol},
                 {"native_ccy", currency}, {"quantity", quantity}, {"avg_cost_native", 0}};
    // A fund is refused without a project and a class, as two rows of the table show, so both are
    // filled in here. Funds made this way share P1/A and differ only by symbol.
    if (type == "mutual_fund") {
      body["proj_id"] = "P1";
      body["fund_class_name"] = "A";
    }
    return create(body);
  }
};

TEST_F(RefusalCodes, EveryRefusalCarriesItsCodeAndKeepsItsDetail) {
  // With the price source failing, the swap of 5 units cannot find its NAVs and a sale given only
  // an amount of 50 cannot be turned into units. Rows meant to fail for another reason bring their
  // own price, such as nav_used 1 or nav_from 10.
  market.nav_status("P1", "A", 500);  // no trade-date price anywhere
  // The 100 units set the limits in the table: selling 101 or swapping 150 is too much, while 5
  // passes that check. The fund is in THB and the cash in USD, which is what makes the swap
  // between them cross-currency.
  std::int64_t fund = holding("mutual_fund", "F", 100);
  std::int64_t other = holding("mutual_fund", "G", 10);
  std::int64_t dollars = holding("cash", "USD", 100, "USD");
  const std::string f = "/api/portfolio/holdings/" + std::to_string(fund);
  // The foreign Host header keeps the server's real port, so the host name alone is what gets that
  // request refused.
  const std::string port = std::to_string(test->port());
  const Json date = "2026-05-21";
  // Leaves out the NAVs and to_units on purpose: a swap that passes the checks on holdings and
  // quantity then has to look prices up, and fails there.
  auto swap = [&](std::int64_t from, std::int64_t to, double units) {
    return Json{{"order_date", date}, {"from_holding_id", from}, {"to_holding_id", to}, {"from_units", units}};
  };
  // Starts from a fund with neither project nor class and merges the extras over it. Each row gets
  // one check further: nothing added fails on proj_id, NOPE fails on the register, and P1 alone
  // fails on the class.
  auto created = [](Json extra) {
    Json body = {{"asset_type", "mutual_fund"}, {"symbol", "NEW"}, {"display_name", "x"}};
    body.update(extra);
    return body;
  };
  const std::string holdings = "/api/portfolio/holdings";
  // The rows run in order against one server and the same three holdings. Expected details such as
  // "available 100.0" hold only while the refused requests before them leave the quantities alone,
  // so a row that succeeds could upset later ones.
  const Refusal refusals[] = {
      {"schema", "POST", holdings, Json{{"symbol", "x"}}, {}, 422, nullptr, "validation_failed"},
      {"not json", "POST", "/api/portfolio/swap", nullptr, {}, 422, nullptr, "validation_failed"},
      {"path parameter", "DELETE", holdings + "/abc", nullptr, {}, 422, nullptr, "validation_failed"},
      {"unknown route", "GET", "/api/nothing-here", nullptr, {}, 404, "Not Found", "not_found"},
      {"unknown page", "GET", "/no-such-page", nullptr, {}, 404, "Not Found", "not_found"},
      {"method", "PUT", "/api/portfolio/summary", Json::object(), {}, 405, "Method Not Allowed", "method_not_allowed"},
      {"foreign host",
       "GET",
       "/api/health",
       nullptr,
       {{"Host", "evil.test:" + port}},
       421,
       "Misdirected Request",
       "host_not_allowed"},
      {"cross-site write",
       "POST",
       "/api/portfolio/swap",
       Json::object(),
       {{"Origin", "https://evil.test"}},
       403,
       "cross-origin request refused",
       "origin_forbidden"},
      {"no holding",
       "POST",
       holdings + "/999/buy",
       Json{{"order_date", date}, {"units", 1}},
       {},
       404,
       "holding 999 not found",
       "holding_not_found"},
      {"no holding to edit",
       "PATCH",
       holdings + "/999",
       Json{{"notes", "x"}},
       {},
       404,
       "holding 999 not found",
       "holding_not_found"},
      {"duplicate",
       "POST",
       holdings,
       Json{{"asset_type", "mutual_fund"},
            {"symbol", "F"},
            {"display_name", "x"},
            {"proj_id", "P1"},
            {"fund_class_name", "A"}},
       {},
       409,
       "holding already exists: mutual_fund/F (id=" + std::to_string(fund) + ")",
       "holding_exists"},
      {"fund without project",
       "POST",
       holdings,
       created(Json::object()),
       {},
       400,
       "mutual_fund requires proj_id (use /fund-search to pick)",
       "fund_proj_id_required"},
      {"fund not registered",
       "POST",
       holdings,
       created({{"proj_id", "NOPE"}, {"fund_class_name", "A"}}),
       {},
       400,
       "proj_id NOPE not in fund_master — refresh fund index",
       "fund_not_in_register"},
      {"fund without class",
       "POST",
       holdings,
       created({{"proj_id", "P1"}}),
       {},
       400,
       "mutual_fund requires fund_class_name",
       "fund_class_required"},
      {"blank symbol",
       "POST",
       holdings,
       Json{{"asset_type", "cash"}, {"symbol", " "}, {"display_name", "x"}},
       {},
       400,
       "symbol is required",
       "symbol_required"},
      {"swap with itself",
       "POST",
       "/api/portfolio/swap",
       swap(fund, fund, 1),
       {},
       400,
       "from and to must differ",
       "swap_same_holding"},
      {"swap too much",
       "POST",
       "/api/portfolio/swap",
       swap(fund, other, 150),
       {},
       400,
       "from_units 150.0 > available 100.0",
       "insufficient_units"},
      {"sell too much",
       "POST",
       f + "/sell",
       Json{{"order_date", date}, {"units", 101}, {"nav_used", 1}},
       {},
       400,
       "sell 101.0 > available 100.0",
       "insufficient_units"},
      {"sell without units",
       "POST",
       f + "/sell",
       Json{{"order_date", date}, {"amount_native", 50}},
       {},
       400,
       "cannot determine units to sell (need units or amount + nav)",
       "sell_units_unknown"},
      {"swap without prices",
       "POST",
       "/api/portfolio/swap",
       swap(fund, other, 5),
       {},
       400,
       "couldn't resolve NAVs — pass nav_from + nav_to + to_units explicitly",
       "swap_nav_unresolved"},
      {"swap across currencies",
       "POST",
       "/api/portfolio/swap",
       Json{{"order_date", date},
            {"from_holding_id", fund},
            {"to_holding_id", dollars},
            {"from_units", 5},
            {"nav_from", 10},
            {"nav_to", 1}},
       {},
       400,
       "cross-currency swap requires explicit to_units",
       "swap_cross_currency_units"},
      {"backup folder",
       "PUT",
       "/api/portfolio/app-settings",
       Json{{"backup_dir", "/no/such/folder"}},
       {},
       400,
       "ไม่พบโฟลเดอร์: /no/such/folder",
       "folder_not_found"},
      {"retention",
       "PUT",
       "/api/portfolio/app-settings",
       Json{{"backup_retention_days", "abc"}},
       {},
       400,
       "จำนวนวันไม่ถูกต้อง",
       "invalid_retention_days"},
  };
  std::set<std::string> seen;
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    // A null body goes out as no bytes and no content type, while Json::object() is sent as a JSON
    // document. That is how the "not json" row differs from the cross-site one on the same path.
    auto reply = test->send(r.method, r.path, r.body.is_null() ? "" : dump_json(r.body),
                            r.body.is_null() ? "" : "application/json", r.headers);
    // ASSERT ends the whole test here, so a request without a reply is not dereferenced and later
    // rows do not run.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, r.status) << reply->body;
    Json body = body_of(reply);
    ASSERT_TRUE(body.is_object()) << reply->body;
    // Counted before the lookups below, because indexing a mutable Json object with an absent key
    // adds that key as null. A reply with only a detail would have two members afterwards.
    EXPECT_EQ(body.size(), 2u) << "detail and code only: " << reply->body;
    EXPECT_EQ(body["code"], r.code);
    // The choice goes by status, not by a null `detail`. A row with another status must spell out
    // its exact detail, or the reply would have to carry a JSON null.
    if (r.status == 422) {
      EXPECT_TRUE(body["detail"].is_array() && !body["detail"].empty()) << reply->body;
    } else {
      EXPECT_EQ(body["detail"], r.detail);
    }
    // Records the expected code even when an EXPECT above failed, so a wrong answer is reported by
    // its own row and not a second time as a code without a case.
    seen.insert(r.code);
  }
  // Every code has a case here, or in the test named beside it.
  const std::map<std::string, std::string> checked_elsewhere = {
      {"internal_error", "Dispatch.ErrorShapes"},
      {"invalid_data_source", "DataSource.SwapRefusesUnknownValuesAndRebinds"},
      {"not_a_backup", "Restore.RefusesWhatIsNotABackupAndChangesNothing"},
      {"backup_from_newer_version", "Restore.RefusesWhatIsNotABackupAndChangesNothing"},
      {"disk_full", "FaultInjection (tests/store/fault_injection_test.cpp)"},
      {"database_unavailable", "VanishedDatabase.WritesAfterTheFileIsDeletedOrReplacedAre503AndNothingIsCreated"},
      {"trade_not_finite", "tests/valuation/overflow_test.cpp"},
      {"body_too_large", "tests/http/hostile_bodies_test.cpp"},
      {"body_unreadable", "HostileBodies.ABodyThatCannotBeReadIs400AndAFormUploadHasItsOwnCap"},
      {"value_not_finite", "RowMapping.ANonFiniteNumberIsNeverBound"},
  };
  // A code added to ALL_ERROR_CODES fails here until it has a row above or an entry in
  // checked_elsewhere. Only the keys of that map are looked up; its values tell the reader where
  // to go.
  for (std::string_view code : error_codes::ALL_ERROR_CODES) {
    EXPECT_TRUE(seen.count(std::string(code)) || checked_elsewhere.count(std::string(code))) << code << " has no case";
  }
}

TEST(ErrorCodes, AreUniqueSnakeCaseNames) {
  std::set<std::string_view> names;
  for (std::string_view code : error_codes::ALL_ERROR_CODES) {
    // insert() reports false in `second` when the name is already in the set, which is how a
    // repeated code shows.
    EXPECT_TRUE(names.insert(code).second) << code << " twice";
    EXPECT_FALSE(code.empty());
    // Digits and capitals are refused along with other punctuation: "not_found" passes,
    // "Not_found" or "error_2" would not. The two checks after the loop keep underscores off both
    // ends.
    for (char c : code) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << code;
    EXPECT_NE(code.front(), '_');
    EXPECT_NE(code.back(), '_');
  }
}

}  // namespace
}  // namespace nuvra::testing
