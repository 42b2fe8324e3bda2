// The alert list through the HTTP API on a prepared ledger, each rule at the edges of its
// window and thresholds, with its texts; the severity order; failing sources.
#include "analytics/analytics_fixture.h"

namespace nuvra::testing {
namespace {

// The ledger is built around a fixed today, 2025-07-20, and most entries come in pairs one day
// apart, one just inside a rule's window and one just outside. Moving that date or an entry by a
// day changes which alerts are expected.
class Alerts : public AnalyticsTest {
 protected:
  void SetUp() override { move_to("2025-07-20"); }

  std::int64_t property_with(const std::string& symbol, const std::string& name, Json extra = Json::object()) {
    Json body = {{"asset_type", "real_estate"}, {"symbol", symbol}, {"display_name", name}, {"quantity", 1},
                 {"avg_cost_native", 3000000}};
    // Members of extra replace those of the same name, so a test can override the defaults as well
    // as add to them.
    for (auto& [key, value] : extra.items()) body[key] = value;
    return create(body);
  }
  std::int64_t post_id(const std::string& path, const Json& body) { return post_json(path, body)["id"].get<std::int64_t>(); }

  // Keeps the order of the answer, so comparing the result also checks the sorting.
  static std::vector<std::string> titles(const Json& list) {
    std::vector<std::string> found;
    for (const auto& alert : list) found.push_back(alert["title"]);
    return found;
  }
  // Returns the first match, so a title looked up here has to be unique in the list. A miss is
  // recorded as a failure and yields null, which lets the remaining records still be compared.
  static Json find(const Json& list, const std::string& title) {
    for (const auto& alert : list) {
      if (alert["title"] == title) return alert;
    }
    ADD_FAILURE() << "no alert titled " << title;
    return nullptr;
  }
  // Builds the exact record expected. Days are negative once the date has passed; symbol is
  // present even when null, while holding_id is left out altogether when there is none.
  static Json alert(const char* severity, const char* kind, const std::string& title, const std::string& detail,
                    std::int64_t days, Json symbol = nullptr, Json holding_id = Json()) {
    Json item = {{"severity", severity}, {"kind", kind}, {"title", title}, {"detail", detail}, {"days", days}, {"symbol", symbol}};
    if (!holding_id.is_null()) item["holding_id"] = holding_id;
    return item;
  }

  // Kept for the expected records, which also reach other holdings by offset: p1 + 1 is P2 and p4
  // + 3 is B1. The creation order in prepare_holdings must therefore stay as it is.
  std::int64_t p1 = 0, p4 = 0;

  // Holdings: rent overdue, due soon, leases ending, property reminders, bond maturities.
  void prepare_holdings() {
    // A repeating reminder falls due one interval after its date. A single one on a property has
    // no lower limit: the entry of 2020-01-01 is still reported, 2027 days late.
    p1 = property_with("P1", "คอนโด A",
                       {{"custom_reminders",
                         {{"ล้างแอร์", {{"date", "2025-01-01"}, {"every_months", 6}}},  // due 2025-07-01
                          {"ตรวจ", {{"date", "2025-08-19"}}},                         // 30 days ahead
                          {"ไกลไป", {{"date", "2025-08-20"}}},                        // 31: not yet
                          {"อ่านไม่ได้", {{"date", "2025-13-01"}}},                   // skipped
                          {"รอบแปลก", {{"date", "2025-07-01"}, {"every_months", "six"}}},  // skipped
                          {"เก่ามาก", {{"date", "2020-01-01"}}}}}});
    {  // an entry stored as a plain date, as older data has it
      // Written straight into the column so that the plain string form is certain to be what the
      // reader meets. The block ends the session before the requests that follow.
      Session session = app().db().session();
      session.prepare("UPDATE holdings SET custom_reminders = json_insert(custom_reminders, '$.ตัดหญ้า', '2025-07-25') "
                      "WHERE id = ?").bind(1, p1).run();
    }
    // Rent is due five days after its period starts, and 14 days late is the first day that counts
    // as a warning.
    lease(p1, "2025-07-01");  // unpaid: due 07-06, 14 days late
    std::int64_t p2 = property_with("P2", "คอนโด B");
    // The payment settles the June period, so the one starting 2025-07-02 is the oldest unpaid. At
    // 13 days late it stays an info.
    pay(lease(p2, "2025-06-02"));  // one period behind, due 07-07: 13 days late
    std::int64_t p3 = property_with("P3", "คอนโด C");
    // Lateness runs from the oldest unpaid period: due 2025-05-30, which is 51 days ago, with the
    // period of 2025-06-25 unpaid as well.
    lease(p3, "2025-05-25");  // two periods behind
    p4 = property_with("P4", "คอนโด D");
    // On the edge of two rules at once: rent due in 14 days is still announced, and a lease ending
    // in 30 days is still a warning.
    pay(lease(p4, "2025-06-29", {{"end_date", "2025-08-19"}}));  // next due 08-03 (14 days); ends in 30
    std::int64_t p5 = property_with("P5", "คอนโด E");
    // One day beyond P4 on both edges: rent due in 15 days gives no alert, and a lease ending in
    // 31 days drops to info.
    pay(lease(p5, "2025-06-30", {{"end_date", "2025-08-20"}}));  // next due 08-04 (15 days); ends in 31
    std::int64_t p6 = property_with("P6", "คอนโด F");
    std::int64_t settled = lease(p6, "2025-06-01", {{"end_date", "2025-07-25"}});
    pay(settled);
    pay(settled);  // every period paid: no rent alert, but the lease ends in 5 days
    // Maturity is announced up to 60 days ahead. B2 at 61 days and B3, which matured yesterday,
    // must give nothing.
    holding("thai_bond", "B1", {{"maturity_date", "2025-09-18"}});
    holding("thai_bond", "B2", {{"maturity_date", "2025-09-19"}});
    holding("thai_bond", "B3", {{"maturity_date", "2025-07-19"}});
  }

  void prepare_ledgers() {
    // Asset reminders reach from 30 days past to 45 days ahead, except that a repeating one stays
    // visible when older. Unlike on a property, where 5 days ahead is an info, a reminder 7 days
    // ahead or due today is already a warning. The date fields obey the same limits: tax_expiry is
    // 15 days ahead, warranty_expiry exactly 30 past, and due_date, at 31 past, is dropped.
    post_json("/api/portfolio/custom-assets",
              {{"ext_id", "vehicle"},
               {"name", "รถยนต์"},
               {"custom_reminders",
                {{"น้ำมันเครื่อง", {{"date", "2025-02-01"}, {"every_months", 6}}},  // 2025-08-01: 12 ahead
                 {"ตรวจสภาพ", "2025-07-27"},                                        // 7 ahead: warn
                 {"ล้างแอร์", "2025-06-19"},                                        // 31 past, once: none
                 {"ซ่อมบำรุง", {{"date", "2025-01-19"}, {"every_months", 5}}},      // 2025-06-19, repeating
                 {"ต่อประกัน", "2025-09-03"},                                       // 45 ahead
                 {"ไกลไป", "2025-09-04"},                                           // 46: none
                 {"ล้างรถ", "2025-07-20"},                                          // today
                 {"อ่านไม่ได้", "someday"}}},
               {"custom_fields", {{"tax_expiry", "2025-08-04"}, {"warranty_expiry", "2025-06-20"}, {"due_date", "2025-06-19"}}}});
    // The reminder is due today and would be a warning on an active asset, so its absence shows
    // that inactive ones are skipped.
    post_json("/api/portfolio/custom-assets",
              {{"ext_id", "vehicle"}, {"name", "เลิกใช้"}, {"is_active", false}, {"custom_reminders", {{"x", "2025-07-20"}}}});
    const std::string liabilities = "/api/portfolio/liabilities";
    // The payoff window runs from 30 days past (L3) to 60 days ahead (L1); L2 and L4 each lie one
    // day outside it.
    post_json(liabilities, {{"name", "L1"}, {"payoff_date", "2025-09-18"}});
    post_json(liabilities, {{"name", "L2"}, {"payoff_date", "2025-09-19"}});
    post_json(liabilities, {{"name", "L3"}, {"payoff_date", "2025-06-20"}});
    post_json(liabilities, {{"name", "L4"}, {"payoff_date", "2025-06-19"}});
    // Instalments are announced up to 7 days ahead. L6 is 8 days away; L7 was due yesterday and so
    // counts towards 2025-08-19, out of reach; L8 is due today and shows 0 days.
    post_json(liabilities, {{"name", "L5"}, {"due_day", 27}});
    post_json(liabilities, {{"name", "L6"}, {"due_day", 28}});
    post_json(liabilities, {{"name", "L7"}, {"due_day", 19}});
    post_json(liabilities, {{"name", "L8"}, {"due_day", 20}});
    const std::string receivables = "/api/portfolio/misc/receivables";
    // Without grace_days the due day is five days after the period starts, so R1 is 14 days late
    // and a warning.
    post_json(receivables, {{"name", "R1"}, {"source", "ผู้เช่า"}, {"amount", 5000}, {"anchor_day", 1}});
    // The period after the last paid one starts 2025-07-02, which makes it 13 days late and an
    // info.
    post_json(receivables, {{"name", "R2"}, {"anchor_day", 2}, {"last_paid_period_start", "2025-06-02"}});
    // Two open periods make this a warning although it shows just 10 days. Those days run from
    // 2025-07-10, while the detail names the oldest unpaid period, 2025-06-10.
    post_json(receivables, {{"name", "R3"}, {"amount", 100}, {"anchor_day", 10}, {"grace_days", 0},
                            {"last_paid_period_start", "2025-05-10"}});
    // The current period is already paid, so nothing is expected.
    post_json(receivables, {{"name", "R4"}, {"amount", 100}, {"anchor_day", 1}, {"last_paid_period_start", "2025-07-01"}});
    const std::string reminders = "/api/portfolio/misc/reminders";
    // The padded note must come out trimmed as the detail; M2 has no note and shows its date
    // instead. M3, due tomorrow, is not listed yet. M2 is expected before M1 although it is
    // created later, because its date is earlier.
    post_json(reminders, {{"title", "M1"}, {"note", "  ต่อทะเบียน  "}, {"next_reminder_date", "2025-07-20"}});
    post_json(reminders, {{"title", "M2"}, {"next_reminder_date", "2025-07-15"}});
    post_json(reminders, {{"title", "M3"}, {"next_reminder_date", "2025-07-21"}});
    const std::string expenses = "/api/portfolio/expenses";
    // A long outdated next_due is carried forward by its interval. Here that gives two alerts:
    // 2025-07-05, 15 days late, and 2025-08-05, 16 days ahead. The amount of 1234.5 appears as
    // 1,234 in the text.
    post_json(expenses, {{"name", "ส่วนกลาง"}, {"amount", 1234.5}, {"every_months", 1}, {"next_due", "2024-01-05"},
                         {"linked_type", "holding"}, {"linked_id", p1}});
    // One year on from the stored date is 2025-07-25, 5 days ahead and so a warning; the
    // occurrence of 2024 itself is not reported.
    post_json(expenses, {{"name", "ประกันอาคาร"}, {"kind", "annual"}, {"amount", 12000}, {"next_due", "2024-07-25"}});
    post_json(expenses, {{"name", "ล้างแอร์"}, {"kind", "service"}, {"amount", 3000}, {"service_rounds", 4},
                         {"service_interval_days", 90}, {"next_due", "2025-07-22"}});
    // A single expense 31 days ahead is an info.
    post_json(expenses, {{"name", "ทาสี"}, {"kind", "one_time"}, {"amount", 500}, {"next_due", "2025-08-20"}});
    // Has an overdue date like the others, so its absence is due to notify being false.
    post_json(expenses, {{"name", "เงียบ"}, {"amount", 10}, {"every_months", 1}, {"next_due", "2025-07-01"}, {"notify", false}});
    // Carried forward to 2025-07-28 and 2025-08-28, 8 and 39 days ahead, both infos. The stored
    // date, 22 days past, gives no alert of its own.
    post_json(expenses, {{"name", "เน็ต"}, {"amount", 599}, {"every_months", 1}, {"next_due", "2025-06-28"}});
  }
};

// Compares the complete list of titles, so an alert too many, one missing or one out of place
// fails as well as a wrong text. Within a severity the alerts keep the order of the rules that
// made them.
TEST_F(Alerts, EveryRuleInOrderWarnBeforeInfoWithItsTexts) {
  prepare_holdings();
  prepare_ledgers();
  Json answer = get_json("/api/portfolio/alerts");
  Json list = answer["alerts"];
  const std::vector<std::string> warn = {
      "คอนโด A: ค่าเช่าเลย 14 วัน",
      "คอนโด C: ค่าเช่าเลย 51 วัน · ค้าง 2 งวด",
      "คอนโด D: สัญญาเช่าหมดใน 30 วัน",
      "คอนโด F: สัญญาเช่าหมดใน 5 วัน",
      "คอนโด A: ล้างแอร์ เลย 19 วัน",
      "คอนโด A: เก่ามาก เลย 2027 วัน",
      "รถยนต์: ตรวจสภาพ อีก 7 วัน",
      "รถยนต์: ซ่อมบำรุง เลย 31 วัน",
      "รถยนต์: ล้างรถ วันนี้",
      "รถยนต์: ประกันหมด เลย 30 วัน",
      "R1: เลย 14 วัน",
      "R3: เลย 10 วัน · ค้าง 2 งวด",
      "คอนโด A: ส่วนกลาง เลยกำหนด 15 วัน",
      "ประกันอาคาร ครบใน 5 วัน",
      "ล้างแอร์ ครบใน 2 วัน",
  };
  const std::vector<std::string> info = {
      "คอนโด B: ค่าเช่าเลย 13 วัน",
      "คอนโด D: ค่าเช่าครบใน 14 วัน",
      "B1: พันธบัตรครบกำหนดใน 60 วัน",
      "คอนโด E: สัญญาเช่าหมดใน 31 วัน",
      "คอนโด A: ตรวจ อีก 30 วัน",
      "คอนโด A: ตัดหญ้า อีก 5 วัน",
      "รถยนต์: น้ำมันเครื่อง อีก 12 วัน",
      "รถยนต์: ต่อประกัน อีก 45 วัน",
      "รถยนต์: ภาษี/พ.ร.บ. อีก 15 วัน",
      "L1: ปลดหนี้ อีก 60 วัน",
      "L3: ปลดหนี้ ครบแล้ว",
      "L5: ครบกำหนดผ่อน อีก 7 วัน",
      "L8: ครบกำหนดผ่อน อีก 0 วัน",
      "R2: เลย 13 วัน",
      "📌 M2 · เลย 5 วัน",
      "📌 M1",
      "คอนโด A: ส่วนกลาง ครบใน 16 วัน",
      "ทาสี ครบใน 31 วัน",
      "เน็ต ครบใน 8 วัน",
      "เน็ต ครบใน 39 วัน",
  };
  std::vector<std::string> expected = warn;
  expected.insert(expected.end(), info.begin(), info.end());
  EXPECT_EQ(titles(list), expected);
  EXPECT_EQ(answer["count"], expected.size());
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // A severity without alerts must still be reported, as 0.
  EXPECT_EQ(answer["by_severity"], (Json{{"critical", 0}, {"warn", warn.size()}, {"info", info.size()}}));
  EXPECT_EQ(answer["note"],
            "Drift และ Concentration alerts ย้ายไป Port Health → Rebalance section (มี action size + macro context + theory)");

  struct Expected {
    std::string title;
    Json record;
  };
  // Titles are taken from the two lists above by index, so inserting or moving an entry there
  // shifts the records here. Just a selection of the alerts is checked in full, chosen to cover
  // each kind and its variants of the detail text.
  const std::vector<Expected> records = {
      {warn[0], alert("warn", "rent_overdue", warn[0], "งวด 2025-07-01 · ครบกำหนด 2025-07-06 · ยังไม่ได้กดจ่าย", -14, "P1", p1)},
      {info[0], alert("info", "rent_overdue", info[0], "งวด 2025-07-02 · ครบกำหนด 2025-07-07 · ยังไม่ได้กดจ่าย", -13, "P2",
                      p1 + 1)},
      {info[1], alert("info", "rent_due_soon", info[1], "ครบกำหนด 2025-08-03 · เตรียมเก็บ/กดบันทึกเมื่อจ่าย", 14, "P4", p4)},
      {warn[2], alert("warn", "lease_ending", warn[2], "สิ้นสุดสัญญา 2025-08-19 · เตรียมต่อสัญญา/หาผู้เช่า", 30, "P4", p4)},
      {info[2], alert("info", "bond_maturity", info[2], "ครบกำหนด 2025-09-18 · เตรียมแผนต่ออายุ/รับเงินคืน", 60, "B1", p4 + 3)},
      {warn[4], alert("warn", "custom_reminder", warn[4], "ครบ 2025-07-01 (ทุก 6 เดือน) · คอนโด A", -19, "P1", p1)},
      {info[4], alert("info", "custom_reminder", info[4], "ครบ 2025-08-19 · คอนโด A", 30, "P1", p1)},
      {warn[7], alert("warn", "custom_reminder", warn[7], "ครบ 2025-06-19 (ทุก 5 เดือน)", -31)},
      {info[6], alert("info", "custom_reminder", info[6], "ครบ 2025-08-01 (ทุก 6 เดือน)", 12)},
      {warn[9], alert("warn", "custom_reminder", warn[9], "ครบ 2025-06-20", -30)},
      {info[9], alert("info", "liability_payoff", info[9], "กำหนดปิดยอด 2025-09-18", 60)},
      {info[10], alert("info", "liability_payoff", info[10], "กำหนดปิดยอด 2025-06-20", -30)},
      {info[11], alert("info", "liability_due", info[11], "ทุกวันที่ 27 · ครั้งถัดไป 2025-07-27", 7)},
      {warn[10], alert("warn", "receivable_overdue", warn[10], "งวด 2025-07-01 จาก ผู้เช่า · ยังไม่ได้ลงว่าจ่าย", -14)},
      {warn[11], alert("warn", "receivable_overdue", warn[11], "งวด 2025-06-10 · ยังไม่ได้ลงว่าจ่าย", -10)},
      {info[13], alert("info", "receivable_overdue", info[13], "งวด 2025-07-02 · ยังไม่ได้ลงว่าจ่าย", -13)},
      {info[14], alert("info", "reminder_due", info[14], "นัด 2025-07-15", -5)},
      {info[15], alert("info", "reminder_due", info[15], "ต่อทะเบียน", 0)},
      {warn[12], alert("warn", "expense_due", warn[12], "recurring · 1,234 บาท · กำหนด 2025-07-05", -15, "P1", p1)},
      {warn[13], alert("warn", "expense_due", warn[13], "รายปี · 12,000 บาท · กำหนด 2025-07-25", 5)},
      {warn[14], alert("warn", "expense_due", warn[14], "แพ็กเกจบริการ · 3,000 บาท · กำหนด 2025-07-22 · 4 รอบ/ปี", 2)},
      {info[17], alert("info", "expense_due", info[17], "รายครั้ง · 500 บาท · กำหนด 2025-08-20", 31)},
      {info[18], alert("info", "expense_due", info[18], "recurring · 599 บาท · กำหนด 2025-07-28", 8)},
      {info[5], alert("info", "custom_reminder", info[5], "ครบ 2025-07-25 · คอนโด A", 5, "P1", p1)},
  };
  for (const auto& item : records) EXPECT_EQ(find(list, item.title), item.record) << item.title;
}

TEST_F(Alerts, InstalmentsClampToTheMonthEndAndMoveOnWhenPast) {
  move_to("2025-02-25");
  // February 2025 has no 31st, so the instalment falls on the 28th instead of spilling into March.
  post_json("/api/portfolio/liabilities", {{"name", "ผ่อนบ้าน"}, {"due_day", 31}});   // 2025-02-28, 3 days
  post_json("/api/portfolio/liabilities", {{"name", "ผ่อนรถ"}, {"due_day", 24}});     // 2025-03-24: too far
  Json due = alerts_of("liability_due");
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0], alert("info", "liability_due", "ผ่อนบ้าน: ครบกำหนดผ่อน อีก 3 วัน", "ทุกวันที่ 31 · ครั้งถัดไป 2025-02-28", 3));
  move_to("2025-03-01");  // February's is past: March 31st is 30 days away, March 24th is not in reach either
  EXPECT_EQ(alerts_of("liability_due").size(), 0u);
  // The 24th is now exactly 7 days away and comes into reach, while the 31st is still 14 days off.
  move_to("2025-03-17");
  due = alerts_of("liability_due");
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0]["title"], "ผ่อนรถ: ครบกำหนดผ่อน อีก 7 วัน");
}

TEST_F(Alerts, RentOverdueTurnsToWarnOnTheFourteenthDay) {
  std::int64_t home = property_with("H", "บ้านเช่า");
  lease(home, "2025-07-02");  // due 2025-07-07
  struct Case {
    std::string day;
    Json severity;  // null: no rent alert
    std::string kind;
    std::string title;
  };
  // The due day itself still counts as due soon, with 0 days; the next day is the first overdue
  // one. On 2025-08-02 a second period starts and is counted as behind at once, although its own
  // due day is 2025-08-07, while the 26 days still run from 2025-07-07.
  const std::vector<Case> cases = {
      {"2025-06-30", nullptr, "", ""},  // before the lease: nothing to pay yet
      {"2025-07-02", "info", "rent_due_soon", "บ้านเช่า: ค่าเช่าครบใน 5 วัน"},
      {"2025-07-07", "info", "rent_due_soon", "บ้านเช่า: ค่าเช่าครบใน 0 วัน"},
      {"2025-07-08", "info", "rent_overdue", "บ้านเช่า: ค่าเช่าเลย 1 วัน"},
      {"2025-07-20", "info", "rent_overdue", "บ้านเช่า: ค่าเช่าเลย 13 วัน"},
      {"2025-07-21", "warn", "rent_overdue", "บ้านเช่า: ค่าเช่าเลย 14 วัน"},
      {"2025-08-02", "warn", "rent_overdue", "บ้านเช่า: ค่าเช่าเลย 26 วัน · ค้าง 2 งวด"},
  };
  alerts();  // views cached on the first day: rent positions are still those of the day asked
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    set_today(c.day);
    Json rent = Json::array();
    // Other kinds are left out, so the size check below means exactly one rent alert and never
    // both kinds for the same lease.
    for (const auto& alert : alerts()) {
      if (alert["kind"] == "rent_overdue" || alert["kind"] == "rent_due_soon") rent.push_back(alert);
    }
    if (c.severity.is_null()) {
      EXPECT_TRUE(rent.empty()) << rent;
      continue;
    }
    ASSERT_EQ(rent.size(), 1u) << rent;
    EXPECT_EQ(rent[0]["severity"], c.severity);
    EXPECT_EQ(rent[0]["kind"], c.kind);
    EXPECT_EQ(rent[0]["title"], c.title);
  }
}

TEST_F(Alerts, RemindersAtTheEndOfTheCalendarNeitherFailNorAlert) {
  // The first two entries push the date arithmetic past its range, one by adding a year to
  // 9999-11-30 and one with an interval of 1e12 months. The ordinary third entry shows that they
  // do not stop the rest of the same asset from being read.
  post_json("/api/portfolio/custom-assets",
            {{"ext_id", "vehicle"},
             {"name", "ไกลสุด"},
             {"custom_reminders",
              {{"ปลายปฏิทิน", {{"date", "9999-11-30"}, {"every_months", 12}}},  // past 9999-12-31: stops there
               {"รอบใหญ่", {{"date", "2025-07-01"}, {"every_months", 1e12}}},
               {"ทุกเดือน", {{"date", "2025-06-25"}, {"every_months", 1}}}}}});  // 2025-07-25: 5 days
  Json found = alerts_of("custom_reminder");
  ASSERT_EQ(found.size(), 1u) << found;
  EXPECT_EQ(found[0]["title"], "ไกลสุด: ทุกเดือน อีก 5 วัน");
  EXPECT_EQ(found[0]["detail"], "ครบ 2025-07-25 (ทุก 1 เดือน)");
}

TEST_F(Alerts, AFailingSourceEndsOnlyItsOwnRules) {
  prepare_holdings();
  prepare_ledgers();
  // This first call gives the counts to compare with and also fills the view cache that the later
  // calls rely on.
  Json all = alerts();
  // Counts alerts per kind, so a rule that loses part of its alerts is noticed as well as one that
  // disappears.
  auto kinds_of = [](const Json& list) {
    std::map<std::string, int> kinds;
    for (const auto& alert : list) kinds[alert["kind"]] += 1;
    return kinds;
  };
  auto before = kinds_of(all);
  {
    Session session = app().db().session();
    // Renaming the table makes queries on it fail while the rest of the database keeps working.
    // The block closes the session before the next request.
    session.exec("ALTER TABLE liability RENAME TO liability_gone");
  }
  auto without_liabilities = kinds_of(alerts());
  // Uses count() because operator[] would insert the missing kind with 0.
  EXPECT_EQ(without_liabilities.count("liability_payoff"), 0u);
  EXPECT_EQ(without_liabilities.count("liability_due"), 0u);
  EXPECT_EQ(without_liabilities["custom_reminder"], before["custom_reminder"]) << "custom assets ran before the failure";
  for (const char* kind : {"rent_overdue", "receivable_overdue", "reminder_due", "expense_due"}) {
    EXPECT_EQ(without_liabilities[kind], before[kind]) << kind;
  }
  {
    Session session = app().db().session();
    // The liability table is still renamed, so from here on two sources fail in the same request
    // and the remaining rules must still give their full counts.
    session.exec("ALTER TABLE expense RENAME TO expense_gone");
  }
  auto without_expenses = kinds_of(alerts());  // the views are still cached
  EXPECT_EQ(without_expenses.count("expense_due"), 0u);
  for (const char* kind : {"rent_overdue", "lease_ending", "receivable_overdue", "reminder_due", "custom_reminder"}) {
    EXPECT_EQ(without_expenses[kind], before[kind]) << kind;
  }
}

}  // namespace
}  // namespace nuvra::testing
