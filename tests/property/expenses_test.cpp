// Expenses, net rent, custom assets and the two event feeds through the HTTP API.
#include "property/ledger_fixture.h"

namespace nuvra::testing {
namespace {

class Expenses : public LedgerTest {
 protected:
  // The body is taken by value, so filling in a missing name leaves the caller's object alone.
  // Tests that look up events by label pass their own name.
  Json expense(Json body) {
    if (!body.contains("name")) body["name"] = "cost";
    return post_json("/api/portfolio/expenses", body);
  }

  // Matches the whole label, icon included, and keeps the order of the feed. A misspelt label
  // gives an empty list, the same result as an expense without events.
  std::vector<std::string> event_dates(const std::string& label) {
    std::vector<std::string> dates;
    Json events = get_json("/api/portfolio/expense-events");
    for (const auto& item : events["items"]) {
      if (item["label"] == label) dates.push_back(item["date"]);
    }
    return dates;
  }

  // Joins date and label into one string, so a single vector comparison checks dates, texts and
  // feed order together.
  std::vector<std::string> asset_event_labels() {
    std::vector<std::string> labels;
    Json events = get_json("/api/portfolio/asset-events");
    for (const auto& item : events["items"]) {
      labels.push_back(item["date"].get<std::string>() + " " + item["label"].get<std::string>());
    }
    return labels;
  }
};

// The divisor is the cycle in months: 500 every 3 months gives 166.67, and a yearly cost of 1000
// with every_months 6 gives the same 1000 / 6. Without every_months, a recurring cost counts in
// full and annual and service costs are divided by 12. A one-time cost adds nothing per month. The
// comparison is exact, so the API has to round to two decimals.
TEST_F(Expenses, MonthlyEquivalentsFollowTheKindAndCycle) {
  struct Case {
    Json body;
    double monthly;
  };
  const Case cases[] = {
      {{{"kind", "annual"}, {"amount", 12000}}, 1000.0},
      {{{"kind", "recurring"}, {"amount", 500}, {"every_months", 3}}, 166.67},
      {{{"kind", "recurring"}, {"amount", 500}}, 500.0},
      {{{"kind", "one_time"}, {"amount", 9000}}, 0.0},
      {{{"kind", "service"}, {"amount", 1200}}, 100.0},
      {{{"kind", "annual"}, {"amount", 1000}, {"every_months", 6}}, 166.67},
      {{{"kind", "lifetime"}, {"amount", 2400}}, 200.0},  // an unknown kind counts as yearly
  };
  for (const auto& c : cases) EXPECT_EQ(expense(c.body)["monthly_equiv_thb"], c.monthly) << c.body.dump();

  // Sent without kind, category, notify or direction, so the reply shows the defaults. The key
  // list is compared in order, which makes the order of the fields part of the contract.
  Json row = expense({{"name", "phone"}, {"amount", 299}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "category", "kind", "amount", "monthly_equiv_thb", "due_day",
                                            "next_due", "service_rounds", "service_interval_days", "notes", "linked_type",
                                            "linked_id", "linked_label", "every_months", "notify", "record_as_expense",
                                            "direction", "is_active"}));
  EXPECT_EQ(row["category"], "other");
  EXPECT_EQ(row["notify"], true);
  EXPECT_EQ(row["direction"], "outflow");
}

TEST_F(Expenses, NetRentTakesTheActiveLeaseLessCostsAndTheBrokerFee) {
  set_today("2025-01-31");
  std::int64_t condo = property("Condo");
  // With no end date the broker fee is spread over twelve months: 24,000 / 12 = 2,000 a month.
  lease(condo, "2025-01-01", {{"rent_monthly", 20000}, {"broker_fee", 24000}});
  expense({{"amount", 2000}, {"linked_type", "holding"}, {"linked_id", condo}});
  // Counts as 1,000 a month, which with the 2,000 above makes the 3,000 of costs. The inflow and
  // the inactive row that follow must not change the net rent.
  expense({{"kind", "annual"}, {"amount", 12000}, {"linked_type", "holding"}, {"linked_id", condo}});
  expense({{"amount", 5000}, {"linked_type", "holding"}, {"linked_id", condo}, {"direction", "inflow"}});
  expense({{"amount", 7000}, {"linked_type", "holding"}, {"linked_id", condo}, {"is_active", false}});

  std::int64_t short_term = property("Short term");
  // The lease runs from 31 January to 1 February, touching two calendar months but spanning less
  // than one. The whole fee falls on a single month: 10,000 − 3,000 = 7,000.
  lease(short_term, "2025-01-31", {{"end_date", "2025-02-01"}, {"rent_monthly", 10000}, {"broker_fee", 3000}});

  std::int64_t vacant = property("Vacant");
  expense({{"amount", 2000}, {"linked_type", "holding"}, {"linked_id", vacant}});

  std::int64_t costly = property("Costly");
  lease(costly, "2025-01-01", {{"rent_monthly", 1000}});
  // Costs of 5,000 against a rent of 1,000 would give −4,000, which is what the floor at zero is
  // checked with.
  expense({{"amount", 5000}, {"linked_type", "holding"}, {"linked_id", costly}});

  Json payload = summary();
  EXPECT_EQ(view_of(payload, condo)["rent_monthly_net"], 15000.0);  // 20,000 − 2,000 broker − 3,000 costs
  EXPECT_EQ(view_of(payload, short_term)["rent_monthly_net"], 7000.0);  // one amortisation month
  EXPECT_EQ(view_of(payload, vacant)["rent_monthly_net"], 0.0);
  EXPECT_EQ(view_of(payload, costly)["rent_monthly_net"], 0.0);  // never negative
  // The costs of rented properties are inside their net rent, not in the cash-flow outflow.
  EXPECT_EQ(payload["summary"]["cashflow"]["expense_monthly_thb"], 2000);

  // The linked list leaves out both the inflow and the inactive row, so two of the condo's four
  // expenses remain. The general list further down drops the inflow but keeps the inactive one:
  // six rows were created and five come back.
  Json linked = get_json("/api/portfolio/expenses/linked?ltype=holding&lid=" + std::to_string(condo))["items"];
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_EQ(linked[0]["linked_label"], "Condo");
  Json all = get_json("/api/portfolio/expenses")["items"];
  EXPECT_EQ(all.size(), 5u);  // every row but the inflow
  for (const auto& item : all) EXPECT_NE(item["direction"], "inflow");
}

// For repeating costs next_due acts as the last payment, so the first candidate is one cycle
// later. Candidates before today are dropped except the latest. From 2025-01-15, seen on
// 2025-04-20, February and March go, 2025-04-15 stays as the overdue one, and the future dates
// follow.
TEST_F(Expenses, OccurrencesStartOneCycleAfterTheLastPaymentAndKeepTheOverdueOne) {
  set_today("2025-04-20");
  expense({{"name", "monthly"}, {"next_due", "2025-01-15"}, {"amount", 100}});
  expense({{"name", "late in month"}, {"next_due", "2025-01-25"}, {"amount", 100}});
  expense({{"name", "yearly"}, {"kind", "annual"}, {"next_due", "2022-03-01"}, {"amount", 100}});
  expense({{"name", "silent"}, {"next_due", "2025-01-15"}, {"amount", 100}, {"notify", false}});
  // A one-time cost has no cycle to add, so its own date is the event. The next row, dated the day
  // before today, shows that a past one is not kept as overdue.
  expense({{"name", "once"}, {"kind", "one_time"}, {"next_due", "2025-06-01"}, {"amount", 100}});
  expense({{"name", "once past"}, {"kind", "one_time"}, {"next_due", "2025-04-19"}, {"amount", 100}});
  expense({{"name", "no anchor"}, {"amount", 100}});
  expense({{"name", "paused"}, {"next_due", "2025-01-15"}, {"amount", 100}, {"is_active", false}});

  auto monthly = event_dates("💸 monthly");
  ASSERT_GE(monthly.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(monthly.begin(), monthly.begin() + 3),
            (std::vector<std::string>{"2025-04-15", "2025-05-15", "2025-06-15"}));
  // 2025-04-20 plus 400 days is 2026-05-25, so 15 May is still inside the window and 15 June is
  // not.
  EXPECT_EQ(monthly.back(), "2026-05-15");  // the last cycle before today + 400 days
  // The anchor on the 25th comes after today's day of the month, so the latest past cycle is the
  // one in March, not April.
  EXPECT_EQ(event_dates("💸 late in month").front(), "2025-03-25");
  EXPECT_EQ(event_dates("💸 yearly"), (std::vector<std::string>{"2025-03-01", "2026-03-01"}));
  EXPECT_TRUE(event_dates("💸 silent").empty());
  EXPECT_EQ(event_dates("💸 once"), (std::vector<std::string>{"2025-06-01"}));
  EXPECT_TRUE(event_dates("💸 once past").empty());
  EXPECT_TRUE(event_dates("💸 no anchor").empty());
  EXPECT_TRUE(event_dates("💸 paused").empty());

  set_today("2025-05-10");
  // A service starts on next_due itself and adds one date per round: three rounds of 90 days give
  // four dates. The first is nine days before today and is still listed.
  expense({{"name", "aircon"}, {"kind", "service"}, {"next_due", "2025-05-01"}, {"service_rounds", 3},
           {"service_interval_days", 90}, {"amount", 3000}});
  EXPECT_EQ(event_dates("🛠 aircon"), (std::vector<std::string>{"2025-05-01", "2025-07-30", "2025-10-28", "2026-01-26"}));
  // The last item belongs to the expense added last, although the monthly one has later dates. The
  // feed is therefore grouped by expense and not sorted by date as a whole.
  Json item = get_json("/api/portfolio/expense-events")["items"].back();
  EXPECT_EQ(item, (Json{{"date", "2026-01-26"}, {"label", "🛠 aircon"}, {"amount", 3000.0}}));
}

TEST_F(Expenses, EditsAndDeletesOfExpenses) {
  Json row = expense({{"name", "gym"}, {"amount", 1000}, {"due_day", 5}});
  std::string path = "/api/portfolio/expenses/" + std::to_string(row["id"].get<std::int64_t>());
  // An explicit null clears an optional field, while a field left out of the patch, here the name,
  // keeps its value.
  Json changed = patch_json(path, {{"amount", 1500}, {"due_day", nullptr}});
  EXPECT_EQ(changed["amount"], 1500.0);
  EXPECT_TRUE(changed["due_day"].is_null());
  EXPECT_EQ(changed["name"], "gym");
  // The name is required, so the null that cleared due_day is refused here. The next line checks
  // the upper limit of due_day, where 32 is one past the longest month.
  EXPECT_EQ(test->patch(path, {{"name", nullptr}})->status, 422);
  EXPECT_EQ(test->patch(path, {{"due_day", 32}})->status, 422);
  EXPECT_EQ(test->patch("/api/portfolio/expenses/999", {{"amount", 1}})->status, 404);
  EXPECT_EQ(delete_json(path), (Json{{"ok", true}}));
  // A second delete finds no row and answers 404, not a repeated ok.
  EXPECT_EQ(test->del(path)->status, 404);
}

TEST_F(Expenses, CustomAssetsLinkToAPropertyAndCountInNetWorth) {
  std::int64_t condo = property("Condo", 2000000);
  Json car = post_json("/api/portfolio/custom-assets", {{"ext_id", "vehicle"}, {"name", "Car"}, {"value_thb", 500000},
                                                        {"linked_type", "holding"}, {"linked_id", condo}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : car.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ext_id", "name", "value_thb", "income_monthly", "notes", "custom_fields",
                                            "custom_reminders", "linked_type", "linked_id", "linked_label",
                                            "include_in_networth", "is_active"}));
  EXPECT_EQ(car["linked_label"], "Condo");
  EXPECT_EQ(car["custom_fields"], Json::object());
  EXPECT_EQ(car["include_in_networth"], true);
  std::int64_t car_id = car["id"];
  // Links to another custom asset instead of a holding, which sets up the unlinking check at the
  // end of the test.
  Json watch = post_json("/api/portfolio/custom-assets", {{"ext_id", "luxury"}, {"name", "Watch"}, {"value_thb", 100000},
                                                          {"linked_type", "custom_asset"}, {"linked_id", car_id}});
  post_json("/api/portfolio/custom-assets",
            {{"ext_id", "luxury"}, {"name", "Bag"}, {"value_thb", 70000}, {"include_in_networth", false}});
  // The sole expense in this test, so an empty table after the car is deleted shows that the row
  // went with it.
  post_json("/api/portfolio/expenses", {{"name", "insurance"}, {"amount", 100}, {"linked_type", "custom_asset"},
                                        {"linked_id", car_id}});

  Json payload = summary();
  // 500,000 for the car plus 100,000 for the watch. The bag's 70,000 is left out by its flag. With
  // the condo's 2,000,000 the net worth is 2,600,000.
  EXPECT_EQ(payload["summary"]["custom_assets_thb"], 600000.0);
  EXPECT_EQ(payload["summary"]["net_worth_thb"], 2600000.0);

  Json linked = get_json("/api/portfolio/custom-assets/linked?ltype=holding&lid=" + std::to_string(condo))["items"];
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0]["name"], "Car");
  EXPECT_EQ(get_json("/api/portfolio/custom-assets?ext=luxury")["items"].size(), 2u);
  // Excluding the car keeps it from being offered as its own target, which leaves the condo, the
  // bag and the watch. The holding comes first, and the bag comes before the watch although it was
  // created later.
  Json targets = get_json("/api/portfolio/custom-assets/link-targets?exclude_id=" + std::to_string(car_id))["items"];
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0], (Json{{"type", "holding"}, {"id", condo}, {"label", "Condo"}, {"group", "อสังหาริมทรัพย์"}}));
  EXPECT_EQ(targets[1]["label"], "Bag");
  EXPECT_EQ(targets[2]["group"], "ส่วนเสริม · luxury");
  // The patch answers 200 even though it changes nothing: ext_id is ignored, not refused. The
  // filter on the next line still finds the car under its first value.
  EXPECT_EQ(test->patch("/api/portfolio/custom-assets/" + std::to_string(car_id), {{"ext_id", "other"}})->status, 200);
  EXPECT_EQ(get_json("/api/portfolio/custom-assets?ext=vehicle")["items"].size(), 1u);  // ext_id cannot change

  patch_json("/api/portfolio/custom-assets/" + std::to_string(car_id), {{"value_thb", 400000}});
  // The edit must reach the next summary: 400,000 for the car plus 100,000 for the watch.
  EXPECT_EQ(summary()["summary"]["custom_assets_thb"], 500000.0);

  EXPECT_EQ(delete_json("/api/portfolio/custom-assets/" + std::to_string(car_id)), (Json{{"ok", true}}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense"), 0);
  // Deleting the car removes its expense but keeps the watch, whose link fields are cleared so
  // that it does not point at a missing row.
  Json orphan = get_json("/api/portfolio/custom-assets?ext=luxury")["items"][0];
  EXPECT_EQ(orphan["id"], watch["id"]);
  EXPECT_TRUE(orphan["linked_type"].is_null());
  EXPECT_TRUE(orphan["linked_label"].is_null());
}

TEST_F(Expenses, TheAssetFeedGathersEveryDatedObligationInItsOrder) {
  set_today("2025-05-10");
  // Covers the accepted forms of a reminder: a plain date string, whose time part is dropped, and
  // an object with a cycle, where 2025-03-01 plus six months gives 2025-09-01. A number, a date
  // years back and the text "soon" yield no event and do not spoil the rest. The due_date nine
  // days ago is recent enough to be listed.
  post_json("/api/portfolio/custom-assets",
            {{"ext_id", "vehicle"},
             {"name", "Car"},
             {"custom_reminders", {{"oil", "2025-06-01T09:00"}, {"tyres", {{"date", "2025-03-01"}, {"every_months", 6}}},
                                   {"broken", 42}, {"ancient", "2020-01-01"}}},
             {"custom_fields", {{"tax_expiry", "2025-08-01"}, {"warranty_expiry", "soon"}, {"due_date", "2025-05-01"}}}});
  // An inactive asset with a valid date. An event from it would turn up among the car's or before
  // the loan's and break the comparison of the first seven labels.
  post_json("/api/portfolio/custom-assets",
            {{"ext_id", "vehicle"}, {"name", "Old"}, {"is_active", false}, {"custom_fields", {{"tax_expiry", "2025-08-01"}}}});
  post_json("/api/portfolio/liabilities", {{"name", "Car loan"}, {"due_day", 31}, {"payoff_date", "2025-06-30"}});
  post_json("/api/portfolio/misc/reminders",
            {{"title", "Pay tax"}, {"next_reminder_date", "2025-05-01"}, {"repeat_interval_days", 200}});
  post_json("/api/portfolio/misc/reminders", {{"title", "Once"}, {"next_reminder_date", "2025-03-01"}});
  post_json("/api/portfolio/misc/receivables", {{"name", "Fee"}, {"source", "Shop"}, {"amount", 1000}, {"anchor_day", 15}});

  auto labels = asset_event_labels();
  // The order goes by source and not by date: reminders, dated fields, the loan's payoff, then its
  // instalments. Due day 31 becomes 30 in June.
  std::vector<std::string> expected = {"2025-06-01 🔔 Car · oil", "2025-09-01 🔔 Car · tyres",
                                       "2025-08-01 🔔 Car · ภาษี/พ.ร.บ.", "2025-05-01 🔔 Car · ครบกำหนดชำระ",
                                       "2025-06-30 🏁 ปลดหนี้ Car loan", "2025-05-31 💳 ผ่อน Car loan",
                                       "2025-06-30 💳 ผ่อน Car loan"};
  // Stops the test before the slice below could run past the end of a shorter list.
  ASSERT_GT(labels.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + expected.size()), expected);
  // Matches on the suffix because each string starts with its date, which differs between
  // occurrences.
  auto count_of = [&](const std::string& suffix) {
    return std::count_if(labels.begin(), labels.end(),
                         [&](const std::string& label) { return label.ends_with(suffix); });
  };
  EXPECT_EQ(count_of("💳 ผ่อน Car loan"), 12);  // May 2025 to April 2026, each on its month's last day
  EXPECT_EQ(count_of("⏰ Pay tax"), 3);          // 2025-05-01, 2025-11-17, 2026-06-05
  EXPECT_EQ(count_of("⏰ Once"), 0);             // older than 31 days
  EXPECT_EQ(count_of("💰 รับ Fee จาก Shop"), 14);  // 2025-04-15 (within 31 days back) to 2026-05-15
  EXPECT_EQ(labels.back(), "2026-05-15 💰 รับ Fee จาก Shop");
}

}  // namespace
}  // namespace nuvra::testing
