// The ledger's figures and answers kept in memory: always what a pass over the table gives,
// after every kind of write, after a write that failed, and after changes made to the
// database behind the ledger's back.
#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <thread>

#include "foreign/ledger_state.h"
#include "foreign/transfer_list.h"
#include "foreign_fixture.h"
#include "store/data_source.h"
#include "valuation/portfolio_cache.h"

namespace nuvra::testing {
namespace {

using foreign::LedgerFigures;
using foreign::LedgerState;

const std::string BASE = "/api/foreign-investment";
const std::vector<std::string> VIEWS = {
    BASE + "/transfer",           BASE + "/transfer?year=2024",          BASE + "/transfer?year=2025",
    BASE + "/transfer?limit=2",   BASE + "/transfer?year=2025&limit=1",  BASE + "/transfer?year=1999",
    BASE + "/cost-recovery",      BASE + "/declared-summary?year=2024",  BASE + "/declared-summary?year=2025",
    BASE + "/declared-summary"};

// Every total with all its digits, so that a difference in the last bit shows.
std::string shown(const foreign::LedgerTotals& totals) {
  std::string text = fmt::format("out {:.17g} in {:.17g} principal {:.17g} taxable {:.17g}", totals.outbound_thb,
                                 totals.inbound_thb, totals.principal_returned_thb, totals.taxable_thb);
  for (const auto& [currency, sides] : totals.by_currency) {
    text += fmt::format(" | {} out {:.17g} in {:.17g}", currency, sides.outbound_thb, sides.inbound_thb);
  }
  return text;
}

class KeptLedgerState : public ForeignLedger {
 protected:
  std::string body(const std::string& path) {
    auto result = test().send("GET", path, "", "");
    EXPECT_TRUE(result && result->status == 200) << path;
    return result ? result->body : "";
  }
  std::vector<std::string> views() {
    std::vector<std::string> bodies;
    for (const auto& path : VIEWS) bodies.push_back(body(path));
    return bodies;
  }
  int post_status(const std::string& method, const std::string& path, const Json& request) {
    auto result = test().send(method, path, dump_json(request), "application/json");
    return result ? result->status : 0;
  }

  // The kept figures against a fresh pass over the table, compared exactly (unrounded), and
  // every view's bytes against the answer built again from the database.
  void expect_in_step(const std::string& after) {
    SCOPED_TRACE(after);
    Session session = app().db().session();
    auto kept = app().service<LedgerState>().read(session, [](const LedgerFigures& figures) { return figures; });
    LedgerFigures fresh = LedgerFigures::load(session);
    EXPECT_EQ(shown(kept.totals()), shown(fresh.totals()));
    EXPECT_EQ(kept.rows().size(), fresh.rows().size());
    EXPECT_TRUE(kept.rows() == fresh.rows()) << "the rows held differ from the table's";
    for (const auto& [year, limit] : std::vector<std::pair<std::optional<int>, std::int64_t>>{
             {std::nullopt, 0}, {2024, 0}, {2025, 1}, {std::nullopt, 2}, {1999, 0}}) {
      std::string path = BASE + "/transfer?limit=" + std::to_string(limit) + (year ? "&year=" + std::to_string(*year) : "");
      EXPECT_EQ(body(path), foreign::transfer_list_text(session, year, limit)) << path;
    }
    std::vector<std::string> answered = views();
    app().service<PortfolioCache>().invalidate_holdings_cache();  // everything built again
    EXPECT_EQ(answered, views());
  }
};

TEST_F(KeptLedgerState, FiguresAndAnswersStayInStepThroughEveryKindOfWrite) {
  // A list kept before the first row: the rows written next are put into it.
  EXPECT_EQ(get(BASE + "/transfer")["total_count"], 0);
  // Fractions whose sums depend on the order they are added in, so that a total kept in
  // another order than a pass over the table would differ in its last bits.
  std::int64_t first = outbound("2024-01-10", "USD", 100'000.1, 3'000)["id"];
  outbound("2024-03-05", "EUR", 0.2, 0.01);
  std::int64_t middle = inbound("2024-06-01", "USD", 30, 1'000.3, {{"principal_thb", 700.3}, {"capital_gain_thb", 300}})["id"];
  std::int64_t dividend = inbound("2025-02-01", "EUR", 10, 333.7, {{"principal_thb", 0.7}, {"dividend_thb", 333}})["id"];
  std::int64_t untaxed = inbound("2025-02-01", "USD", 5, 150.1)["id"];
  expect_in_step("creates");

  // A trigger that fails the statement after the row is written: the unit rolls back.
  {
    Session session = app().db().session();
    session.exec("CREATE TRIGGER fail_marked AFTER INSERT ON fx_transfer WHEN NEW.reference_no = 'FAIL' "
                 "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    session.exec("CREATE TRIGGER fail_marked_patch AFTER UPDATE ON fx_transfer WHEN NEW.notes = 'FAIL' "
                 "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  }

  struct Step {
    const char* name;
    std::function<void()> write;
  };
  const Step steps[] = {
      {"a create after the others", [&] { outbound("2025-03-01", "JPY", 50'000.3, 200'000); }},
      {"a patch of a middle row's split",
       [&] { call("PATCH", transfer_path(middle), {{"principal_thb", 500.1}, {"capital_gain_thb", 500.2}}); }},
      {"a patch of the year flag", [&] { call("PATCH", transfer_path(dividend), {{"is_post_2024_income", false}}); }},
      {"a patch of the notes only", [&] { call("PATCH", transfer_path(first), {{"notes", "อ้างอิง statement"}}); }},
      {"a void of the first row", [&] { call("POST", transfer_path(first, "/void"), {{"reason", "ซ้ำ"}}); }},
      {"a delete of an untaxed row", [&] { call("DELETE", transfer_path(untaxed), nullptr); }},
      {"a refused create over the pool",
       [&] { inbound("2025-04-01", "USD", 10, 50'000, Json::object(), 422); }},
      {"a create that fails after its insert",
       [&] { EXPECT_EQ(post_status("POST", BASE + "/transfer/inbound",
                                   {{"event_date", "2025-05-01"}, {"platform", "IBKR"}, {"from_currency", "EUR"},
                                    {"from_amount_native", 3}, {"to_amount_thb", 99.9}, {"capital_gain_thb", 99.9},
                                    {"reference_no", "FAIL"}}),
                       500); }},
      {"a patch that fails after its update",
       [&] { EXPECT_EQ(post_status("PATCH", transfer_path(middle), {{"notes", "FAIL"}, {"dividend_thb", 0}}), 500); }},
      {"a create after the failures", [&] { inbound("2025-06-01", "EUR", 1, 33.3, {{"capital_gain_thb", 33.3}, {"principal_thb", 0}}); }},
      {"several writes between two lists, in a new year and on a day already listed",
       [&] {
         std::int64_t added = outbound("2026-01-02", "GBP", 10.1, 0.2)["id"];
         outbound("2025-02-01", "GBP", 20.2, 0.4);
         call("PATCH", transfer_path(added), {{"reference_no", "R-1"}});
         call("DELETE", transfer_path(added), nullptr);
         outbound("2023-12-31", "HKD", 30.3, 7);
       }},
  };
  for (const auto& step : steps) {
    step.write();
    expect_in_step(step.name);
  }
  EXPECT_EQ(row(middle)["notes"], nullptr) << "the failed patch wrote nothing";
  EXPECT_EQ(row_count(), 8);
}

TEST_F(KeptLedgerState, ChangesBehindTheLedgersBackAreSeenAfterTheInvalidation) {
  std::int64_t id = inbound("2025-02-01", "USD", 30, 1'000, {{"principal_thb", 0}, {"capital_gain_thb", 1'000}})["id"];
  outbound("2025-01-10", "USD", 100'000, 3'000);
  EXPECT_EQ(get(BASE + "/cost-recovery")["aggregate"]["taxable_brought_in_thb"], 1'000.0);
  EXPECT_EQ(get(BASE + "/declared-summary?year=2025")["section_40_4_cha"]["total_thb"], 1'000.0);

  {
    Session session = app().db().session();
    session.exec("UPDATE fx_transfer SET capital_gain_thb = 400, principal_thb = 600, notes = 'แก้ด้วยมือ' WHERE id = " +
                 std::to_string(id));
  }
  app().service<PortfolioCache>().invalidate_holdings_cache();
  Json recovery = get(BASE + "/cost-recovery")["aggregate"];
  EXPECT_EQ(recovery["taxable_brought_in_thb"], 400.0);
  EXPECT_EQ(recovery["principal_returned_thb"], 600.0);
  EXPECT_EQ(get(BASE + "/declared-summary?year=2025")["section_40_4_cha"]["total_thb"], 400.0);
  EXPECT_EQ(row(id)["notes"], "แก้ด้วยมือ");
  // The next create's pool check counts the changed principal: 100,000 - 600 remain.
  inbound("2025-03-01", "USD", 30, 99'400, Json::object(), 200);
  inbound("2025-03-02", "USD", 1, 2, Json::object(), 422);

  // A reset wipes the rows through its own session; the ledger follows.
  call("POST", "/api/portfolio/data/reset", {{"confirm", "ลบทั้งหมด"}});
  Json list = get(BASE + "/transfer");
  EXPECT_EQ(list["total_count"], 0);
  EXPECT_EQ(list["years_available"], Json::array());
  EXPECT_EQ(get(BASE + "/cost-recovery")["aggregate"]["total_outbound_thb"], 0.0);
  inbound("2025-03-03", "USD", 1, 2, Json::object(), 422);  // no pool left to spend
}

TEST_F(KeptLedgerState, AnotherDataFolderBringsItsOwnLedger) {
  outbound("2025-01-10", "USD", 100'000, 3'000);
  EXPECT_EQ(get(BASE + "/cost-recovery")["aggregate"]["total_outbound_thb"], 100'000.0);
  swap_data_source(app().db(), app().settings(), app().clock(), "demo");
  EXPECT_EQ(get(BASE + "/transfer")["total_count"], 0);
  EXPECT_EQ(get(BASE + "/cost-recovery")["aggregate"]["total_outbound_thb"], 0.0);
  inbound("2025-02-01", "USD", 30, 1'000, Json::object(), 422);  // the real folder's pool is not here
  outbound("2025-01-11", "EUR", 5'000, 150);
  swap_data_source(app().db(), app().settings(), app().clock(), "real");
  Json list = get(BASE + "/transfer");
  ASSERT_EQ(list["total_count"], 1);
  EXPECT_EQ(list["items"][0]["to_currency"], "USD");
  EXPECT_EQ(get(BASE + "/cost-recovery")["aggregate"]["total_outbound_thb"], 100'000.0);
}

TEST_F(KeptLedgerState, ReadersBetweenConcurrentWritesSeeEveryCommittedRow) {
  outbound("2025-01-10", "USD", 1'000'000, 30'000);
  EXPECT_EQ(get(BASE + "/transfer")["total_count"], 1);  // a listing for the writes to go into
  constexpr int WRITERS = 4, CREATES = 12;
  std::atomic<int> faults{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w) {
    writers.emplace_back([&, w] {
      auto client = test().client();
      for (int i = 0; i < CREATES; ++i) {
        // Two days per writer, so rows land inside the listing as well as on top of it.
        Json body = {{"event_date", i % 2 ? "2024-05-0" + std::to_string(w + 1) : "2025-08-0" + std::to_string(w + 1)},
                     {"platform", "IBKR"}, {"from_currency", "USD"}, {"from_amount_native", 1},
                     {"to_amount_thb", 30}, {"principal_thb", 10}, {"capital_gain_thb", 20}};
        auto created = client.Post((BASE + "/transfer/inbound").c_str(), dump_json(body), "application/json");
        auto listed = client.Get((BASE + "/transfer").c_str());
        auto recovery = client.Get((BASE + "/cost-recovery").c_str());
        if (!created || created->status != 200 || !listed || !recovery) {
          ++faults;
          continue;
        }
        auto id = parse_json(created->body)->at("id");
        Json list = *parse_json(listed->body);
        bool seen = false;
        for (const auto& item : list["items"]) seen = seen || item["id"] == id;
        // A read after a write sees it, and at least this writer's own rows in the totals.
        if (!seen || list["total_count"] != list["items"].size()) ++faults;
        if (parse_json(recovery->body)->at("aggregate")["taxable_brought_in_thb"].get<double>() < 20.0 * (i + 1)) ++faults;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(row_count(), 1 + WRITERS * CREATES);
  expect_in_step("the concurrent writes");
}

}  // namespace
}  // namespace nuvra::testing
