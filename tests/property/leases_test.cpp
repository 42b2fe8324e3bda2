// Leases through the HTTP API: the rent-period position on every kind of date, fixed terms,
// early ends, statuses, the active contract, pay and undo with their cache patch, and
// double submissions.
#include <atomic>
#include <set>
#include <thread>

#include "property/ledger_fixture.h"

namespace nuvra::testing {
namespace {

class Leases : public LedgerTest {};

// One row of the table: a contract, the number of periods paid, and the state expected on a given
// day.
struct PeriodCase {
  const char* name;
  const char* start;
  const char* end;  // "" for open-ended
  int payments;     // periods recorded from the start
  const char* today;
  Json expected;
};

// A new period starts each month and falls due five days after its start. The balance is periods
// paid minus periods begun by today. In "three missed months" four periods have begun and one is
// paid, giving −3, and the due date 2025-02-15 lies 64 days back. A contract is current at a
// balance of 0 or more, and overdue once the due date has passed. On the due day itself it is
// neither.
TEST_F(Leases, RentPeriodPositionOnEachKindOfDay) {
  const PeriodCase cases[] = {
      {"due day itself", "2025-04-14", "", 0, "2025-04-19", block("2025-04-14", "2025-04-19", 0, -1, false, false)},
      {"one day late", "2025-04-14", "", 0, "2025-04-20", block("2025-04-14", "2025-04-19", -1, -1, false, true)},
      {"first period paid", "2025-04-14", "", 1, "2025-04-20", block("2025-05-14", "2025-05-19", 29, 0, true, false)},
      {"paid ahead", "2025-04-14", "", 2, "2025-04-20", block("2025-06-14", "2025-06-19", 60, 1, true, false)},
      {"before the start", "2025-04-14", "", 0, "2025-04-01", block("2025-04-14", "2025-04-19", 18, 0, true, false)},
      {"day before the anniversary", "2025-04-14", "", 1, "2025-05-13", block("2025-05-14", "2025-05-19", 6, 0, true, false)},
      {"anniversary begins a period", "2025-04-14", "", 1, "2025-05-14", block("2025-05-14", "2025-05-19", 5, -1, false, false)},
      {"start on the 31st, February paid", "2025-01-31", "", 2, "2025-03-15",
       block("2025-03-28", "2025-04-02", 18, 0, true, false)},
      {"start on the 31st, March begun", "2025-01-31", "", 2, "2025-03-28",
       block("2025-03-28", "2025-04-02", 5, -1, false, false)},
      {"start on the 31st, three paid", "2025-01-31", "", 3, "2025-04-01",
       block("2025-04-28", "2025-05-03", 32, 0, true, false)},
      {"leap year February", "2024-01-31", "", 1, "2024-03-01", block("2024-02-29", "2024-03-05", 4, -1, false, false)},
      {"leap day start, a year on", "2024-02-29", "", 12, "2025-02-28",
       block("2025-02-28", "2025-03-05", 5, -1, false, false)},
      {"three missed months", "2025-01-10", "", 1, "2025-04-20", block("2025-02-10", "2025-02-15", -64, -3, false, true)},
      {"fixed term, last period due on the end date", "2025-01-10", "2025-07-10", 6, "2025-07-12",
       block("2025-07-10", "2025-07-15", 3, -1, false, false)},
      {"fixed term settled", "2025-01-10", "2025-07-10", 7, "2025-07-12", block(nullptr, nullptr, 0, 0, true, false)},
  };
  for (const auto& c : cases) {
    std::int64_t holding = property(c.name);
    Json extra = Json::object();
    // Tests the first character, so an empty string leaves end_date out of the request instead of
    // sending an empty date.
    if (*c.end) extra["end_date"] = c.end;
    std::int64_t contract = lease(holding, c.start, extra);
    // Without a period in the body, pay takes the next unpaid one whatever the date, so the
    // payments can be recorded before the clock moves to the day under test.
    for (int i = 0; i < c.payments; ++i) pay(contract);
    set_today(c.today);
    EXPECT_EQ(rent_state(contract), c.expected) << c.name;
    // Puts the clock back so that the next case creates its contract and payments on this date,
    // not on the day the last case examined.
    set_today("2026-05-21");
  }
}

// Each start is derived from the one before it, not from the contract's first day. The 31st
// becomes 28 February and then stays on the 28th, so March starts on the 28th. Counting periods
// begun by a different rule than the one that picks the next period would show this tenant as
// behind.
TEST_F(Leases, ATenantPayingEveryPeriodFromThe31stIsNeverBehind) {
  std::int64_t contract = lease(property("Condo"), "2025-01-31");
  std::vector<std::string> periods;
  for (int month = 0; month < 14; ++month) {
    Json state = rent_state(contract);
    // Read before the clock moves, so the date comes from the API's own chain and not from a
    // calculation in the test.
    std::string next = state["next_to_mark_period_start"];
    set_today(next);  // the period begins: one behind until it is paid
    EXPECT_EQ(rent_state(contract)["balance_periods"], -1) << next;
    Json paid = pay(contract, {{"period_start", next}});
    EXPECT_EQ(paid["payment"]["period_start"], next);
    EXPECT_EQ(paid["state"]["balance_periods"], 0) << next;
    EXPECT_EQ(paid["state"]["is_paid_current"], true);
    periods.push_back(next);
  }
  EXPECT_EQ(std::vector<std::string>(periods.begin(), periods.begin() + 4),
            (std::vector<std::string>{"2025-01-31", "2025-02-28", "2025-03-28", "2025-04-28"}));
  // Fourteen periods from January 2025 end in February 2026.
  EXPECT_EQ(periods.back(), "2026-02-28");
}

TEST_F(Leases, PayRecordsTheNextPeriodWithItsDefaultsAndUndoTakesTheLatestBack) {
  set_today("2025-04-20");
  std::int64_t contract = lease(property("Condo"), "2025-04-14", {{"rent_monthly", 12000}});
  // An empty body takes the defaults: the next unpaid period, the contract's rent and today as the
  // paid date.
  Json first = pay(contract);
  EXPECT_EQ(first["payment"], (Json{{"id", first["payment"]["id"]}, {"lease_contract_id", contract},
                                    {"period_start", "2025-04-14"}, {"due_date", "2025-04-19"}, {"amount", 12000.0},
                                    {"paid_date", "2025-04-20"}}));
  // An amount of 0 is a value of its own and must not be replaced by the rent. The next period has
  // not begun on 20 April, so two paid against one begun gives a balance of 1.
  Json second = pay(contract, {{"amount", 0}, {"paid_date", "2025-04-01"}});
  EXPECT_EQ(second["payment"]["period_start"], "2025-05-14");
  EXPECT_EQ(second["payment"]["amount"], 0.0);
  EXPECT_EQ(second["payment"]["paid_date"], "2025-04-01");
  EXPECT_EQ(second["state"]["balance_periods"], 1);

  Json list = get_json(lease_path(contract, "/payments"));
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_EQ(list["items"][0]["period_start"], "2025-05-14");  // newest first
  EXPECT_EQ(list["state"], second["state"]);

  // Returns the removed row as it was recorded, together with the state after the removal. Taking
  // back the May payment makes 2025-05-14 the next period again with a balance of 0.
  Json undone = delete_json(lease_path(contract, "/payments/last"));
  EXPECT_EQ(undone["undone"], second["payment"]);
  EXPECT_EQ(undone["state"], block("2025-05-14", "2025-05-19", 29, 0, true, false));
  delete_json(lease_path(contract, "/payments/last"));
  // Both payments are gone by now. An existing contract with nothing to undo answers 400, unlike
  // an unknown contract, which answers 404.
  Json none = delete_json(lease_path(contract, "/payments/last"), 400);
  EXPECT_EQ(none["detail"], "no payment to undo");
}

TEST_F(Leases, RefusalsNameTheirReason) {
  std::int64_t contract = lease(property("Condo"), "2025-01-10", {{"end_date", "2025-02-10"}});
  pay(contract);
  pay(contract);  // the period starting on the end date is still due
  EXPECT_EQ(pay(contract, Json::object(), 400)["detail"], "no period to mark (contract settled)");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM lease_payment"), 2);

  for (const std::string& path : {lease_path(999, "/payments"), lease_path(999, "/pay-period"), lease_path(999, "/end-early")}) {
    // The payments path is read with GET, while the two actions are sent with POST.
    auto reply = path.find("payments") != std::string::npos ? test->get(path) : test->post(path, Json::object());
    EXPECT_EQ(reply->status, 404) << path;
    EXPECT_EQ(body_of(reply)["detail"], "not found");
  }
  EXPECT_EQ(test->del(lease_path(999))->status, 404);
  EXPECT_EQ(test->del(lease_path(999, "/payments/last"))->status, 404);
  EXPECT_EQ(test->put(lease_path(999), {{"tenant_note", "x"}})->status, 404);

  std::int64_t holding = property("Other");
  // In order: a negative rent, no holding, a day that does not exist in the calendar, and no rent.
  // The holding is a real one, so the refusals come from the other fields.
  for (const Json& body : {Json{{"holding_id", holding}, {"start_date", "2025-01-01"}, {"rent_monthly", -1}},
                           Json{{"start_date", "2025-01-01"}, {"rent_monthly", 1}},
                           Json{{"holding_id", holding}, {"start_date", "2025-02-30"}, {"rent_monthly", 1}},
                           Json{{"holding_id", holding}, {"start_date", "2025-01-01"}}}) {
    EXPECT_EQ(test->post("/api/portfolio/lease-contracts", body)->status, 422) << body.dump();
  }
  EXPECT_EQ(test->get("/api/portfolio/lease-contracts")->status, 422);
  // These fields can be left out of an edit, but an explicit null is refused.
  for (const char* never_null : {"start_date", "rent_monthly", "ended_early"}) {
    EXPECT_EQ(test->put(lease_path(contract), {{never_null, nullptr}})->status, 422) << never_null;
  }
  EXPECT_EQ(test->post(lease_path(contract, "/pay-period"), {{"amount", -5}})->status, 422);
}

// Naming the period is what makes a repeated request harmless: once it is recorded, the same
// request gets 409. A period further ahead is refused as well, so no gap can arise in the chain.
TEST_F(Leases, ADoubleSubmissionPaysOnce) {
  std::int64_t contract = lease(property("Condo"), "2026-05-01");
  pay(contract, {{"period_start", "2026-05-01"}});
  EXPECT_EQ(pay(contract, {{"period_start", "2026-05-01"}}, 409)["detail"], "period already paid");
  EXPECT_EQ(pay(contract, {{"period_start", "2026-08-01"}}, 409)["detail"], "not the next period to mark");

  constexpr int CALLS = 8;
  std::atomic<int> paid{0}, refused{0};
  std::vector<std::thread> clicks;
  for (int i = 0; i < CALLS; ++i) {
    // The clicks race for the one period that is next, 2026-06-01. A lost connection or any other
    // status adds to neither counter, so the two totals below would expose it.
    clicks.emplace_back([&] {
      auto reply = test->post(lease_path(contract, "/pay-period"), {{"period_start", "2026-06-01"}});
      if (reply && reply->status == 200) ++paid;
      if (reply && reply->status == 409) ++refused;
    });
  }
  for (auto& click : clicks) click.join();
  EXPECT_EQ(paid.load(), 1);
  EXPECT_EQ(refused.load(), CALLS - 1);

  // Bare calls never record one period twice, however they interleave.
  std::vector<std::thread> bare;
  // These requests name no period, so several may succeed by paying successive ones. The check is
  // therefore that rows and distinct periods are equal in number, not that a single call wins.
  for (int i = 0; i < CALLS; ++i) bare.emplace_back([&] { test->post(lease_path(contract, "/pay-period"), Json::object()); });
  for (auto& click : bare) click.join();
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM lease_payment"),
            count("SELECT COUNT(DISTINCT period_start) AS n FROM lease_payment"));
}

TEST_F(Leases, StatusFollowsTheDatesAndTheLatestActiveContractWins) {
  set_today("2025-06-15");
  std::int64_t holding = property("House");
  struct StatusCase {
    Json body;
    const char* status;
  };
  // Today is 2025-06-15. A start in the future wins over an early end. The two kinds of end differ
  // by a day: end_date is the last day in force, so 06-15 is still active, while ended_date is the
  // first day out of force, so 06-15 is already expired.
  const StatusCase cases[] = {
      {{{"start_date", "2025-06-16"}}, "upcoming"},
      {{{"start_date", "2025-07-01"}, {"ended_early", true}, {"ended_date", "2025-06-01"}}, "upcoming"},
      {{{"start_date", "2025-01-01"}, {"end_date", "2025-06-15"}}, "active"},
      {{{"start_date", "2025-01-01"}, {"end_date", "2025-06-14"}}, "expired"},
      {{{"start_date", "2025-01-01"}, {"ended_early", true}, {"ended_date", "2025-06-15"}}, "expired"},
      {{{"start_date", "2025-01-01"}, {"ended_early", true}, {"ended_date", "2025-06-16"}}, "active"},
      {{{"start_date", "2020-01-01"}}, "active"},
  };
  for (const auto& c : cases) {
    // The contract is created from its start date alone and gets the other fields by an edit, so
    // the status is checked in the reply to the PUT.
    std::int64_t id = lease(holding, c.body["start_date"]);
    Json updated = put_json(lease_path(id), c.body);
    EXPECT_EQ(updated["status"], c.status) << c.body.dump();
  }
  Json listed = get_json("/api/portfolio/lease-contracts?holding_id=" + std::to_string(holding))["items"];
  ASSERT_EQ(listed.size(), std::size(cases));
  std::vector<std::string> keys;
  for (const auto& [key, value] : listed[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "holding_id", "start_date", "end_date", "rent_monthly", "broker_fee",
                                            "tenant_note", "agent_note", "ended_early", "ended_date", "status"}));
  // The list holds every contract of the property whatever its status, so the one not yet begun
  // comes first.
  EXPECT_EQ(listed[0]["start_date"], "2025-07-01");  // newest start first
  EXPECT_EQ(listed.back()["start_date"], "2020-01-01");

  // Active today: the 2025-01-01 contract ending 06-15, the one ended early on 06-16 (the
  // latest start, highest id, wins), and the 2020 one.
  Json view = holding_view(holding);
  EXPECT_EQ(view["lease_start_date"], "2025-01-01");
  EXPECT_EQ(view["rent_period"]["next_to_mark_period_start"], "2025-01-01");
  // A later start takes over from the contracts of 1 January while it is in force.
  std::int64_t later = lease(holding, "2025-02-01");
  EXPECT_EQ(holding_view(holding)["lease_start_date"], "2025-02-01");
  // Without a date the end is today. As ended_date is already out of force, the contract expires
  // at once and the property falls back to the 1 January start.
  Json ended = post_json(lease_path(later, "/end-early"), Json::object());
  EXPECT_EQ(ended["ended_early"], true);
  EXPECT_EQ(ended["ended_date"], "2025-06-15");
  EXPECT_EQ(ended["status"], "expired");
  EXPECT_EQ(holding_view(holding)["lease_start_date"], "2025-01-01");
}

// Covers the ways for a property to have contracts but none in force: not begun, past its end
// date, and ended early. The rent block is null then, and the net rent is 0.
TEST_F(Leases, APropertyWithoutAnActiveContractHasNoRentBlock) {
  set_today("2025-06-15");
  std::int64_t upcoming = property("Upcoming");
  lease(upcoming, "2025-07-01");
  std::int64_t expired = property("Expired");
  lease(expired, "2024-01-01", {{"end_date", "2025-05-31"}});
  std::int64_t ended = property("Ended early");
  std::int64_t contract = lease(ended, "2025-01-01");
  post_json(lease_path(contract, "/end-early"), {{"ended_date", "2025-06-10"}});
  Json payload = summary();
  for (std::int64_t id : {upcoming, expired, ended}) {
    Json view = view_of(payload, id);
    EXPECT_TRUE(view["rent_period"].is_null()) << id;
    EXPECT_EQ(view["rent_monthly_net"], 0.0) << id;
  }
  // Periods of a contract that is not in force can still be recorded.
  EXPECT_EQ(pay(contract)["payment"]["period_start"], "2025-01-01");
}

TEST_F(Leases, APaymentShowsInTheNextSummaryWithoutARecompute) {
  set_today("2026-05-21");
  std::int64_t holding = property("Condo");
  std::int64_t other = property("Other");
  std::int64_t contract = lease(holding, "2026-05-01");
  lease(other, "2026-05-01");
  Json before = summary();
  // Due on 6 May and unpaid on the 21st: 15 days late and one period behind.
  EXPECT_EQ(view_of(before, holding)["rent_period"], block("2026-05-01", "2026-05-06", -15, -1, false, true));
  // Taken after the first summary has filled the cache, so any later increase comes from the steps
  // below.
  int recomputes = cache().recompute_count();

  Json paid = pay(contract);
  Json after = summary();
  EXPECT_EQ(view_of(after, holding)["rent_period"], paid["state"]);
  EXPECT_EQ(view_of(after, holding)["rent_period"], block("2026-06-01", "2026-06-06", 16, 0, true, false));
  // The patch must touch one holding's rent block and leave the other property and the totals as
  // they were.
  EXPECT_EQ(view_of(after, other)["rent_period"], view_of(before, other)["rent_period"]);
  EXPECT_EQ(after["summary"], before["summary"]);
  // The holdings list has to show the new state as well, not just the summary.
  EXPECT_EQ(view_of(get_json("/api/portfolio/holdings"), holding)["rent_period"], paid["state"]);

  delete_json(lease_path(contract, "/payments/last"));
  EXPECT_EQ(view_of(summary(), holding)["rent_period"], view_of(before, holding)["rent_period"]);
  // Covers the payment and the undo together: both changed what is shown without a recompute.
  EXPECT_EQ(cache().recompute_count(), recomputes);

  // A contract edit changes the rent: the caches are dropped and the next read recomputes.
  put_json(lease_path(contract), {{"rent_monthly", 20000}});
  summary();
  EXPECT_GT(cache().recompute_count(), recomputes);
}

// Two of the three payments belong to the deleted contract. The one left shows that the removal is
// limited to that contract's rows.
TEST_F(Leases, DeletingAContractRemovesItsPayments) {
  std::int64_t holding = property("Condo");
  std::int64_t keep = lease(holding, "2026-01-01");
  std::int64_t drop = lease(holding, "2026-02-01");
  pay(keep);
  pay(drop);
  pay(drop);
  EXPECT_EQ(delete_json(lease_path(drop)), (Json{{"deleted", drop}}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM lease_payment"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM lease_contract"), 1);
}

// The period after 9999-12-01 would start in the year 10000, so the chain stops and the contract
// reads as settled, with null dates. One period is paid and none has begun in 2026, hence the
// balance of 1.
TEST_F(Leases, TheLastRepresentableDateEndsTheChain) {
  std::int64_t contract = lease(property("Far"), "9999-12-01");
  pay(contract);
  set_today("2026-05-21");
  EXPECT_EQ(rent_state(contract), block(nullptr, nullptr, 0, 1, true, false));
  EXPECT_EQ(pay(contract, Json::object(), 400)["detail"], "no period to mark (contract settled)");
}

}  // namespace
}  // namespace nuvra::testing
