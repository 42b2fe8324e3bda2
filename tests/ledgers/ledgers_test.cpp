// Receivables, reminders, business income and liabilities through the HTTP API, and what
// they change in the summary.
#include "property/ledger_fixture.h"

namespace nuvra::testing {
namespace {

// Adds shorthand for receivables and cash flow to the shared ledger fixture. The tests write
// through the HTTP API, then compare the replies or a fresh summary with figures worked out by
// hand.
class Ledgers : public LedgerTest {
 protected:
  Json receivable(Json body) {
    // The body is taken by value, so a default name can be filled in without changing the caller's
    // copy.
    if (!body.contains("name")) body["name"] = "Fee";
    return post_json("/api/portfolio/misc/receivables", body);
  }
  static std::string receivable_path(const Json& row) {
    return "/api/portfolio/misc/receivables/" + std::to_string(row["id"].get<std::int64_t>());
  }
  // Fetches the summary anew on each call, so a value saved earlier stays a fixed baseline for
  // later comparisons.
  Json cashflow() { return summary()["summary"]["cashflow"]; }
};

// A period starts on the anchor day, cut to the month's last day when the month is shorter, and
// falls due five days later. The balance is the number of months from the current period to the
// last paid one, negative when behind.
TEST_F(Ledgers, ReceivableStateOnEachKindOfDay) {
  struct Case {
    const char* name;
    int anchor;
    // Null means the field is left out of the request, so the receivable has never been paid.
    Json last_paid;
    const char* today;
    Json state;
  };
  // The two `next` values are Json rather than strings because they can be null.
  auto state = [](const char* current, const char* due, Json next, Json next_due, bool paid, bool overdue, int days,
                  int balance) {
    return Json{{"current_period_start", current}, {"current_due_date", due}, {"next_to_mark_period_start", next},
                {"next_to_mark_due_date", next_due}, {"is_paid_current", paid}, {"is_overdue", overdue},
                {"days_until_due", days}, {"balance_periods", balance}};
  };
  // Three missed months: February is paid and May is current, so the balance is 2 - 5 = -3 and
  // March is next to mark. With nothing paid the balance is -1. The day count refers to the
  // current due date even when that period is paid. In the last row the balance is (9999 - 2025) *
  // 12 + 7 = 95695, and the next period would fall in year 10000, so both next dates are null.
  const Case cases[] = {
      {"nothing paid, overdue", 15, nullptr, "2025-05-22",
       state("2025-05-15", "2025-05-20", "2025-05-15", "2025-05-20", false, true, -2, -1)},
      {"current", 15, "2025-05-15", "2025-05-22",
       state("2025-05-15", "2025-05-20", "2025-06-15", "2025-06-20", true, false, -2, 0)},
      {"paid ahead", 15, "2025-06-15", "2025-05-22",
       state("2025-05-15", "2025-05-20", "2025-07-15", "2025-07-20", true, false, -2, 1)},
      {"three months missed", 15, "2025-02-15", "2025-05-22",
       state("2025-05-15", "2025-05-20", "2025-03-15", "2025-03-20", false, true, -2, -3)},
      {"within grace", 15, "2025-04-15", "2025-05-17",
       state("2025-05-15", "2025-05-20", "2025-05-15", "2025-05-20", false, false, 3, -1)},
      {"anchor 31 before February's period", 31, "2025-01-31", "2025-02-27",
       state("2025-01-31", "2025-02-05", "2025-02-28", "2025-03-05", true, false, -22, 0)},
      {"anchor 31 in February", 31, "2025-02-28", "2025-03-05",
       state("2025-02-28", "2025-03-05", "2025-03-31", "2025-04-05", true, false, 0, 0)},
      {"anchor 31, leap February", 31, nullptr, "2024-02-29",
       state("2024-02-29", "2024-03-05", "2024-02-29", "2024-03-05", false, false, 5, -1)},
      {"last representable month", 15, "9999-12-15", "2025-05-22",
       state("2025-05-15", "2025-05-20", nullptr, nullptr, true, false, -2, 95695)},
  };
  for (const auto& c : cases) {
    // The day must be set before the row is created, because the state in the reply is reckoned
    // from it.
    set_today(c.today);
    Json body = {{"anchor_day", c.anchor}, {"amount", 1000}};
    if (!c.last_paid.is_null()) body["last_paid_period_start"] = c.last_paid;
    Json row = receivable(body);
    EXPECT_EQ(row["state"], c.state) << c.name;
  }
}

TEST_F(Ledgers, AReceivablePaymentSettlesTheNearestPeriod) {
  struct Case {
    int anchor;
    const char* paid_on;
    const char* period;
  };
  // For anchor 1, June 16 is 15 days from both June 1 and July 1, and the tie goes to the earlier
  // period. June 17 is 16 days from one and 14 from the other, so it settles July. For anchor 31,
  // February 26 is compared with the shortened February 28.
  const Case cases[] = {
      {15, "2025-05-03", "2025-05-15"}, {15, "2025-05-20", "2025-05-15"}, {1, "2025-06-16", "2025-06-01"},
      {1, "2025-06-17", "2025-07-01"},  {31, "2025-02-26", "2025-02-28"}, {31, "2025-03-29", "2025-03-31"},
  };
  set_today("2025-05-22");
  for (const auto& c : cases) {
    Json row = receivable({{"anchor_day", c.anchor}});
    // The period sent beside the payment date is deliberately far off, to show that the payment
    // date decides.
    Json paid = patch_json(receivable_path(row), {{"payment_date", c.paid_on}, {"last_paid_period_start", "2020-01-01"}});
    EXPECT_EQ(paid["last_paid_period_start"], c.period) << c.anchor << " " << c.paid_on;
  }
  Json row = receivable({{"anchor_day", 15}});
  // The body's anchor day, when sent, maps the payment.
  EXPECT_EQ(patch_json(receivable_path(row), {{"payment_date", "2025-05-03"}, {"anchor_day", 1}})["last_paid_period_start"],
            "2025-05-01");
  // A patch without a payment date leaves the settled period as it was.
  EXPECT_EQ(patch_json(receivable_path(row), {{"notes", "kept"}})["last_paid_period_start"], "2025-05-01");
  // An explicit null differs from an absent field: it clears the payment, and the balance returns
  // to that of a receivable never paid.
  Json cleared = patch_json(receivable_path(row), {{"payment_date", nullptr}});
  EXPECT_TRUE(cleared["last_paid_period_start"].is_null());
  EXPECT_EQ(cleared["state"]["balance_periods"], -1);
  EXPECT_EQ(test->patch(receivable_path(row), {{"anchor_day", 32}})->status, 422);
  EXPECT_EQ(test->patch("/api/portfolio/misc/receivables/999", {{"notes", "x"}})->status, 404);
  EXPECT_EQ(delete_json(receivable_path(row)), (Json{{"deleted", row["id"]}}));
}

TEST_F(Ledgers, ReceivablesAndBusinessIncomeCountAsIncomeAtOnce) {
  // Baseline taken before any income is added, so the checks hold whatever income the fixture
  // already brings.
  Json before = cashflow();
  Json fee = receivable({{"anchor_day", 5}, {"amount", 3000}});
  // Neither this inactive receivable nor the next one without an amount may add to income, so the
  // total rises by 3000 and not 4000.
  receivable({{"anchor_day", 5}, {"amount", 1000}, {"is_active", false}});
  receivable({{"anchor_day", 5}});  // tracking only
  EXPECT_EQ(cashflow()["income_monthly_thb"], before["income_monthly_thb"].get<double>() + 3000);
  patch_json(receivable_path(fee), {{"amount", 4000}});
  EXPECT_EQ(cashflow()["income_monthly_thb"], before["income_monthly_thb"].get<double>() + 4000);

  Json shop = post_json("/api/portfolio/misc/business-income", {{"name", "Shop"}, {"category", "retail"}});
  std::string entries = "/api/portfolio/misc/business-income/" + std::to_string(shop["id"].get<std::int64_t>()) + "/entries";
  // Any day of a month is accepted and stored as its first, so March 9 becomes 2025-03-01.
  post_json(entries, {{"period", "2025-03-09"}, {"amount", 30000}});
  post_json(entries, {{"period", "2025-04-01"}, {"amount", 10000}, {"notes", "slow"}});
  post_json(entries, {{"period", "2025-05-31"}, {"amount", 20000}});
  // The run rate averages the three latest months: (20000 + 10000 + 30000) / 3 = 20000. January is
  // added last, so the window must go by period and not by order of entry; counting it would give
  // 40000.
  Json stream = post_json(entries, {{"period", "2025-01-15"}, {"amount", 100000}});
  EXPECT_EQ(stream["run_rate_monthly"], 20000.0);  // January is outside the three latest
  EXPECT_EQ(stream["run_rate_window"], 3);
  EXPECT_EQ(stream["entry_count"], 4);
  std::vector<std::string> periods;
  for (const auto& entry : stream["entries"]) periods.push_back(entry["period"]);
  EXPECT_EQ(periods, (std::vector<std::string>{"2025-05-01", "2025-04-01", "2025-03-01", "2025-01-01"}));
  EXPECT_EQ(cashflow()["business_income_monthly_thb"], 20000);

  // April already has an entry, so this one replaces it: (20000 + 40000 + 30000) / 3 = 30000, and
  // the count stays at 4.
  Json replaced = post_json(entries, {{"period", "2025-04-20"}, {"amount", 40000}});
  EXPECT_EQ(replaced["run_rate_monthly"], 30000.0);
  EXPECT_EQ(replaced["entry_count"], 4);
  // Entries are listed newest first, so index 1 is April.
  EXPECT_TRUE(replaced["entries"][1]["notes"].is_null());  // the old note went with the old amount
  EXPECT_EQ(cashflow()["business_income_monthly_thb"], 30000);

  std::string entry_path = "/api/portfolio/misc/business-income/entries/" +
                           std::to_string(replaced["entries"][0]["id"].get<std::int64_t>());
  // Index 0 was May, so the average becomes (50000 + 40000 + 30000) / 3 = 40000. Both the patch
  // and the delete of an entry answer with the whole stream.
  EXPECT_EQ(patch_json(entry_path, {{"amount", 50000}})["run_rate_monthly"], 40000.0);
  EXPECT_EQ(delete_json(entry_path)["entry_count"], 3);
  EXPECT_EQ(test->del(entry_path)->status, 404);

  std::string stream_path = "/api/portfolio/misc/business-income/" + std::to_string(shop["id"].get<std::int64_t>());
  // An inactive stream keeps its entries but no longer counts as income.
  patch_json(stream_path, {{"is_active", false}});
  EXPECT_EQ(cashflow()["business_income_monthly_thb"], 0);
  EXPECT_EQ(delete_json(stream_path), (Json{{"deleted", shop["id"]}}));
  // Deleting the stream takes its three remaining entries with it, so no orphan rows are left in
  // the table.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM business_income_entry"), 0);
  EXPECT_EQ(test->post(entries, {{"period", "2025-01-01"}, {"amount", 1}})->status, 404);
  Json fresh = post_json("/api/portfolio/misc/business-income", {{"name", "Empty"}});
  // With no entries the average is 0 over a window of 0, not an error or null.
  EXPECT_EQ(fresh["run_rate_monthly"], 0.0);
  EXPECT_EQ(fresh["run_rate_window"], 0);
}

// Eight threads post different days of April, which all map to one period. Every request must
// succeed and a single row must remain; which amount wins is left open.
TEST_F(Ledgers, ConcurrentEntriesForOneMonthLeaveOneEntry) {
  Json shop = post_json("/api/portfolio/misc/business-income", {{"name", "Shop"}});
  std::string entries = "/api/portfolio/misc/business-income/" + std::to_string(shop["id"].get<std::int64_t>()) + "/entries";
  std::vector<std::thread> writers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    // `i` is captured by value because the loop changes it while the threads run. The other
    // captures are references, which hold because all writers are joined before the test ends.
    writers.emplace_back([&, i] {
      auto reply = test->post(entries, {{"period", "2025-04-0" + std::to_string(i + 1)}, {"amount", 1000 * (i + 1)}});
      if (reply && reply->status == 200) ++ok;
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM business_income_entry"), 1);
}

TEST_F(Ledgers, RemindersRepeatFromTheDayTheyAreDone) {
  set_today("2025-05-10");
  Json repeating = post_json("/api/portfolio/misc/reminders",
                             {{"title", "Water filter"}, {"next_reminder_date", "2025-04-01"}, {"repeat_interval_days", 30}});
  // From April 1 to May 10 is 39 days, and the count is negative once the date has passed.
  EXPECT_EQ(repeating["days_until_due"], -39);
  EXPECT_EQ(repeating["is_due"], true);
  Json once = post_json("/api/portfolio/misc/reminders", {{"title", "Renew passport"}, {"next_reminder_date", "2025-06-01"}});
  EXPECT_EQ(once["is_due"], false);
  std::string repeating_path = "/api/portfolio/misc/reminders/" + std::to_string(repeating["id"].get<std::int64_t>());
  std::string once_path = "/api/portfolio/misc/reminders/" + std::to_string(once["id"].get<std::int64_t>());

  Json done = post_json(repeating_path + "/done", Json::object());
  // Thirty days from the day it was done, May 10, give June 9. Counting from the old date of April
  // 1 would give May 1, already past.
  EXPECT_EQ(done["next_reminder_date"], "2025-06-09");
  EXPECT_EQ(done["last_done_date"], "2025-05-10");
  EXPECT_EQ(done["is_active"], true);
  Json finished = post_json(once_path + "/done", Json::object());
  // Without an interval there is nothing to repeat, so being done switches the reminder off and
  // leaves its date unchanged.
  EXPECT_EQ(finished["is_active"], false);
  EXPECT_EQ(finished["next_reminder_date"], "2025-06-01");

  Json listed = get_json("/api/portfolio/misc/reminders")["items"];
  ASSERT_EQ(listed.size(), 2u);
  // June 1 comes before June 9 although this reminder was created second; being inactive does not
  // remove it from the list.
  EXPECT_EQ(listed[0]["title"], "Renew passport");  // by date
  EXPECT_EQ(patch_json(once_path, {{"repeat_interval_days", 7}})["repeat_interval_days"], 7);
  EXPECT_EQ(test->patch(once_path, {{"repeat_interval_days", 0}})->status, 422);
  EXPECT_EQ(test->patch(once_path, {{"title", nullptr}})->status, 422);
  EXPECT_EQ(test->post("/api/portfolio/misc/reminders/999/done", Json::object())->status, 404);
  EXPECT_EQ(delete_json(once_path), (Json{{"deleted", once["id"]}}));
}

TEST_F(Ledgers, LiabilitiesReduceNetWorthAndAddDebtPayments) {
  property("Condo", 3000000);
  // Taken after the property is added and before the loan, so later differences come from the loan
  // alone.
  Json before = summary()["summary"];
  Json loan = post_json("/api/portfolio/liabilities",
                        {{"name", "Mortgage"}, {"kind", "mortgage"}, {"outstanding_thb", 1200000}, {"monthly_payment", 15000},
                         {"interest_rate_pct", 5.5}, {"due_day", 5}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : loan.items()) keys.push_back(key);
  // The keys are compared in sequence, so the order of the fields is checked as well as their
  // names. Fields that were not sent, such as payoff_date, are still present.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "kind", "outstanding_thb", "interest_rate_pct", "monthly_payment",
                                            "due_day", "payoff_date", "notes", "is_active"}));
  Json after = summary()["summary"];
  EXPECT_EQ(after["total_liabilities_thb"], 1200000.0);
  EXPECT_EQ(after["net_worth_thb"], before["net_worth_thb"].get<double>() - 1200000.0);
  EXPECT_EQ(after["cashflow"]["debt_payment_monthly_thb"], 15000);

  std::string path = "/api/portfolio/liabilities/" + std::to_string(loan["id"].get<std::int64_t>());
  patch_json(path, {{"outstanding_thb", 1000000}});
  // Compared with the figure from before the loan, so the new balance must replace the old one:
  // net worth is down by 1000000, not by 2200000.
  EXPECT_EQ(summary()["summary"]["net_worth_thb"], before["net_worth_thb"].get<double>() - 1000000.0);
  patch_json(path, {{"is_active", false}});
  EXPECT_EQ(summary()["summary"]["total_liabilities_thb"], 0.0);
  EXPECT_EQ(test->post("/api/portfolio/liabilities", {{"name", "X"}, {"kind", "loan"}})->status, 422);
  EXPECT_EQ(test->post("/api/portfolio/liabilities", {{"name", "X"}, {"outstanding_thb", -1}})->status, 422);
  // The two refused posts left no row behind, and the inactive loan is still listed.
  EXPECT_EQ(get_json("/api/portfolio/liabilities")["items"].size(), 1u);
  EXPECT_EQ(delete_json(path), (Json{{"ok", true}}));
  EXPECT_EQ(test->del(path)->status, 404);
}

}  // namespace
}  // namespace nuvra::testing
