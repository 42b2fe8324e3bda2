// The Today panel through the HTTP API: the top breach from the health score and from the
// alert list, the nearest event across rent, receivables, reminders and income (order,
// window edges, the income threshold, texts), and failing sources skipped.
#include <functional>

#include "analytics/analytics_fixture.h"

namespace nuvra::testing {
namespace {

constexpr const char* TODAY = "2025-07-20";

class TodayPanel : public AnalyticsTest {
 protected:
  void SetUp() override { move_to(TODAY); }

  // A fresh, empty app on the same day (each case of a table starts from nothing).
  void start_over() {
    test = std::make_unique<TestApp>(market_options(market));
    move_to(TODAY);
  }

  Json today() { return get_json("/api/portfolio/today"); }

  // Built piecewise: GCC 12 warns falsely on a literal plus std::to_string.
  static std::string named(const char* prefix, std::size_t i) {
    std::string name = prefix;
    name += std::to_string(i);
    return name;
  }

  static std::string day_at(int offset) { return iso_date(add_days(*parse_iso_date(TODAY), offset)); }

  // Every component at 60 % of its maximum or more: drift 30/30 (all cash, all-cash policy),
  // concentration 15/20 (eight equal positions), currency 20/20 (25 % in dollars),
  // liquidity 15/15 (40 % cash), sector 15/15 (no equity).
  void healthy_portfolio() { cash_portfolio(600000, 3, 5); }

  // A house worth `home` (none at 0), an all-cash policy and cash positions of 50,000 baht
  // each, some held in dollars (at 25 baht).
  void cash_portfolio(double home, int in_baht, int in_dollars) {
    market.quote("USDTHB=X", 25);
    put_json("/api/portfolio/ips", {{"by_asset_type", {{"cash", 100}}}});
    if (home > 0) holding("real_estate", "HOME", {{"avg_cost_native", home}});
    for (int i = 0; i < in_baht; ++i) holding("cash", named("THB", i), {{"quantity", 50000}, {"avg_cost_native", 1}});
    for (int i = 0; i < in_dollars; ++i) {
      holding("cash", named("USD", i), {{"native_ccy", "USD"}, {"quantity", 2000}, {"avg_cost_native", 1}});
    }
  }

  // Dated items that each give exactly one event, `offset` days from today.
  void reminder_at(int offset, const std::string& title, Json note = nullptr) {
    Json body = {{"title", title}, {"next_reminder_date", day_at(offset)}};
    if (!note.is_null()) body["note"] = note;
    post_json("/api/portfolio/misc/reminders", body);
  }
  // Its next period to mark starts on the due day (no grace), the period before is paid.
  void receivable_at(int offset, const std::string& name, Json source = nullptr) {
    CivilDate due = add_days(*parse_iso_date(TODAY), offset);
    Json body = {{"name", name}, {"amount", 5000}, {"anchor_day", static_cast<unsigned>(due.day())}, {"grace_days", 0},
                 {"last_paid_period_start", iso_date(add_months(due, -1))}};
    if (!source.is_null()) body["source"] = source;
    post_json("/api/portfolio/misc/receivables", body);
  }
  // Rent falls due five days after its period starts; a contract not yet begun has no
  // rent position, so a due date more than five days ahead is the second period, the
  // first one paid.
  void rent_at(int offset, const std::string& symbol) {
    std::int64_t id = holding("real_estate", symbol, {{"avg_cost_native", 1000000}});
    CivilDate period = add_days(*parse_iso_date(TODAY), offset - 5);
    bool second = offset > 5;
    std::int64_t contract = lease(id, iso_date(second ? add_months(period, -1) : period));
    if (second) pay(contract);
  }
  // A half-yearly coupon of `amount` baht paid `offset` days ahead (maturity a year later).
  void coupon_at(int offset, const std::string& symbol, double amount) {
    holding("thai_bond", symbol,
            {{"maturity_date", iso_date(add_months(add_days(*parse_iso_date(TODAY), offset), 12))},
             {"coupon_rate", 2},
             {"face_value", 1000},
             {"quantity", amount / 10.0},
             {"avg_cost_native", 1000}});
  }
};

TEST_F(TodayPanel, TopBreachFromTheWeakestHealthComponentElseTheFirstWarnAlert) {
  const std::string health_action = "เปิด Port Health ดู Rebalance suggestions";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"no holdings: concentration 0 is the first lowest",
       [] {},
       {{"source", "health"}, {"severity", "warn"}, {"title", "⚠ Concentration · score 0/20"}, {"detail", "empty portfolio"},
        {"action", health_action}}},
      {"all cash: liquidity 8/15 is below 0.6 but not 0.4",
       [this] { cash_portfolio(0, 6, 2); },
       {{"source", "health"}, {"severity", "info"}, {"title", "⚠ Liquidity · score 8/15"},
        {"detail", "cash 100.0% + bond 0.0% = 100.0%"}, {"action", health_action}}},
      {"all in baht: currency 5/20 is below 0.4",
       [this] { cash_portfolio(600000, 8, 0); },
       {{"source", "health"}, {"severity", "warn"}, {"title", "⚠ Currency · score 5/20"},
        {"detail", "non-THB 0.0% · sweet spot 20-40%"}, {"action", health_action}}},
      {"a tie at 0.5 goes to the earlier component (drift 15/30 before currency 10/20)",
       [this] {
         cash_portfolio(0, 7, 1);  // 12.5 % in dollars
         put_json("/api/portfolio/ips", {{"by_asset_type", {{"cash", 70}, {"thai_bond", 15}, {"mutual_fund", 15}}}});
       },
       {{"source", "health"}, {"severity", "info"}, {"title", "⚠ Asset Drift · score 15/30"},
        {"detail", "max drift 30.0pp · 3 class > 5pp"}, {"action", health_action}}},
      {"concentration at exactly 0.6 is no breach, and no alert warns",
       [this] {
         cash_portfolio(300000, 3, 3);
         reminder_at(0, "info only");  // an info alert is not a breach
       },
       nullptr},
      {"healthy: an expense three days overdue is the first warn alert",
       [this] {
         healthy_portfolio();
         reminder_at(-1, "info first");  // sorted after the warn
         post_json("/api/portfolio/expenses", {{"name", "ส่วนกลาง"}, {"amount", 1234.5}, {"every_months", 1},
                                                 {"next_due", "2025-06-17"}});  // next falls due 07-17
         post_json("/api/portfolio/expenses", {{"name", "เน็ต"}, {"amount", 599}, {"every_months", 1},
                                                 {"next_due", "2025-06-25"}});  // warns too, later in the list
       },
       {{"source", "alert"}, {"severity", "warn"}, {"title", "ส่วนกลาง เลยกำหนด 3 วัน"},
        {"detail", "recurring · 1,234 บาท · กำหนด 2025-07-17"}, {"action", "เปิด Alerts panel · ทำภายในสัปดาห์นี้"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    c.prepare();
    Json answer = today();
    EXPECT_EQ(answer["top_breach"], c.expected);
    EXPECT_EQ(answer["generated_at"], TODAY);
    EXPECT_TRUE(answer.contains("macro_flag") && answer["macro_flag"].is_null());
    if (c.expected.is_object() && c.expected["source"] == "alert") {
      Json alerts = get_json("/api/portfolio/alerts")["alerts"];
      ASSERT_FALSE(alerts.empty());
      EXPECT_EQ(alerts[0]["title"], c.expected["title"]) << "the alert list's own first warn";
    }
  }
}

TEST_F(TodayPanel, NearestEventOverdueFirstThenDistanceThenSourceOrder) {
  enum Source { rent, receivable, reminder, income };
  struct Item {
    Source source;
    int offset;
    double amount = 1500;  // income only
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    Json expected_title;  // null: no event
    int expected_days = 0;
  };
  const std::vector<Case> cases = {
      {"rent 20 days overdue outranks a reminder tomorrow", {{reminder, 1}, {rent, -20}}, "ค่าเช่า R1", -20},
      {"the nearer overdue first", {{reminder, -3}, {receivable, -1}}, "รับเงิน V1", -1},
      {"due today is coming, after anything overdue", {{reminder, 0}, {reminder, -30}}, "📌 M1", -30},
      {"coming: the nearest first", {{income, 9}, {reminder, 4}, {receivable, 6}}, "📌 M1", 4},
      {"a tie goes to rent first", {{income, 2}, {reminder, 2}, {receivable, 2}, {rent, 2}}, "ค่าเช่า R3", 2},
      {"then receivables", {{income, 3}, {reminder, 3}, {receivable, 3}}, "รับเงิน V2", 3},
      {"then reminders, before income", {{income, 8}, {reminder, 8}}, "📌 M1", 8},
      {"rent overdue on the window's first day", {{rent, -30}, {reminder, 14}}, "ค่าเช่า R0", -30},
      {"the window's last day", {{reminder, 14}}, "📌 M0", 14},
      {"beyond both ends of the window", {{reminder, -31}, {reminder, 15}, {receivable, -31}, {receivable, 15}}, nullptr},
      {"income of exactly 1,000 baht is left out", {{income, 1, 1000}, {reminder, 5}}, "📌 M1", 5},
      {"income just above 1,000 baht counts", {{income, 1, 1000.01}, {reminder, 5}}, "💰 B0 coupon", 1},
      {"income 14 days ahead counts, 15 does not", {{income, 15}, {income, 14}}, "💰 B1 coupon", 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      const Item& item = c.items[i];
      switch (item.source) {
        case rent: rent_at(item.offset, named("R", i)); break;
        case receivable: receivable_at(item.offset, named("V", i)); break;
        case reminder: reminder_at(item.offset, named("M", i)); break;
        case income: coupon_at(item.offset, named("B", i), item.amount); break;
      }
    }
    Json event = today()["nearest_event"];
    if (c.expected_title.is_null()) {
      EXPECT_TRUE(event.is_null()) << event.dump();
      continue;
    }
    ASSERT_TRUE(event.is_object());
    EXPECT_EQ(event["title"], c.expected_title);
    EXPECT_EQ(event["days_until"], c.expected_days);
    EXPECT_EQ(event["date"], day_at(c.expected_days));
  }
}

TEST_F(TodayPanel, EachSourceGivesItsTypeAndTexts) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    Json expected;
  };
  const std::string thai_note = std::string("บันทึก") + std::string(125, 'x');  // 6 Thai letters, 3 bytes each
  const std::vector<Case> cases = {
      {"rent", [this] { rent_at(-2, "CONDO1"); },
       {{"type", "rent_due"}, {"date", "2025-07-18"}, {"days_until", -2}, {"title", "ค่าเช่า CONDO1"},
        {"detail", "งวด 2025-07-13 ครบกำหนด 2025-07-18"}}},
      {"receivable with a source", [this] { receivable_at(3, "ค่าที่ปรึกษา", "บริษัท ก"); },
       {{"type", "receivable_due"}, {"date", "2025-07-23"}, {"days_until", 3}, {"title", "รับเงิน ค่าที่ปรึกษา"},
        {"detail", "จาก บริษัท ก · ครบ 2025-07-23"}}},
      {"receivable without a source", [this] { receivable_at(-4, "เงินยืม"); },
       {{"type", "receivable_due"}, {"date", "2025-07-16"}, {"days_until", -4}, {"title", "รับเงิน เงินยืม"},
        {"detail", "จาก ? · ครบ 2025-07-16"}}},
      {"reminder without a note", [this] { reminder_at(1, "ต่อภาษีรถ"); },
       {{"type", "reminder"}, {"date", "2025-07-21"}, {"days_until", 1}, {"title", "📌 ต่อภาษีรถ"}, {"detail", ""}}},
      {"reminder note cut to 120 characters",
       [&] { reminder_at(2, "โน้ตยาว", thai_note); },
       {{"type", "reminder"}, {"date", "2025-07-22"}, {"days_until", 2}, {"title", "📌 โน้ตยาว"},
        {"detail", std::string("บันทึก") + std::string(114, 'x')}}},
      {"income in whole baht with separators",
       [this] { coupon_at(6, "LB27", 12500.6); },
       {{"type", "income_coupon"}, {"date", "2025-07-26"}, {"days_until", 6}, {"title", "💰 LB27 coupon"},
        {"detail", "~฿12,501 · LB27"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    c.prepare();
    EXPECT_EQ(today()["nearest_event"], c.expected);
  }
}

TEST_F(TodayPanel, AFailingSourceIsSkippedAndTheRestStillAnswer) {
  healthy_portfolio();
  post_json("/api/portfolio/expenses", {{"name", "ส่วนกลาง"}, {"amount", 800}, {"every_months", 1}, {"next_due", "2025-06-17"}});
  reminder_at(1, "พรุ่งนี้");
  receivable_at(2, "ลูกหนี้");
  Json before = today();
  ASSERT_TRUE(before["top_breach"].is_object());
  EXPECT_EQ(before["top_breach"]["source"], "alert");
  EXPECT_EQ(before["nearest_event"]["title"], "📌 พรุ่งนี้");
  {
    Session session = app().db().session();
    session.exec("ALTER TABLE reminder RENAME TO reminder_gone");
  }
  // The alert list reads reminders too: that step is skipped, the health step found
  // nothing, and the next source gives the event.
  Json after = today();
  EXPECT_TRUE(after["top_breach"].is_null()) << after.dump();
  EXPECT_EQ(after["nearest_event"]["title"], "รับเงิน ลูกหนี้");
  {
    Session session = app().db().session();
    session.exec("ALTER TABLE receivable RENAME TO receivable_gone");
  }
  Json without_both = today();
  EXPECT_TRUE(without_both["nearest_event"].is_null()) << without_both.dump();
  EXPECT_EQ(without_both["generated_at"], TODAY);
}

TEST_F(TodayPanel, ItsMonthOfIncomeAsksNoDividendRateAndReusesPaidDividends) {
  market.quote("USDTHB=X", 35);
  market.quote("NOPAY", 100);
  market.quote("PAYS", 50);
  market.dividends("PAYS", {{"2025-03-01", 0.5}});
  market.dividend_rate("NOPAY", 2.0);
  holding("us_equity", "NOPAY", {{"native_ccy", "USD"}, {"quantity", 10}});
  holding("us_equity", "PAYS", {{"native_ccy", "USD"}, {"quantity", 10}});
  today();
  // Quarterly estimates start 90 days out, beyond a one-month calendar.
  EXPECT_EQ(market.upstream().count(MarketFake::quote_summary_path("NOPAY")), 0);
  int pays = market.upstream().count(MarketFake::chart_path("PAYS"));
  today();
  EXPECT_EQ(market.upstream().count(MarketFake::chart_path("PAYS")), pays) << "the paid dividends were kept";
}

TEST_F(TodayPanel, OneDayServesEveryStepAsTheClockMoves) {
  reminder_at(3, "นัดหมอ");
  for (int step = 0; step <= 4; ++step) {
    move_to(day_at(step));
    Json answer = today();
    EXPECT_EQ(answer["generated_at"], day_at(step));
    EXPECT_EQ(answer["nearest_event"]["days_until"], 3 - step) << day_at(step);
  }
}

}  // namespace
}  // namespace nuvra::testing
