// Cost recovery and the declared-income summary over the ledger.
#include <fstream>

#include "foreign_fixture.h"

namespace nuvra::testing {
namespace {

// Starts from an empty ledger, where the endpoint must answer with zeros and an empty currency
// list instead of nulls or an error. The rows added afterwards are summed over all currencies and
// also listed for each one.
TEST_F(ForeignLedger, CostRecoveryPerCurrencyAndFlooredAtZero) {
  EXPECT_EQ(get("/api/foreign-investment/cost-recovery"),
            (Json{{"aggregate",
                   {{"total_outbound_thb", 0.0},
                    {"total_inbound_thb", 0.0},
                    {"principal_returned_thb", 0.0},
                    {"net_capital_abroad_thb", 0.0},
                    {"taxable_brought_in_thb", 0.0},
                    {"cost_remaining_thb", 0.0},
                    {"declared_cumulative_thb", 0.0}}},
                  {"by_currency", Json::array()}}));

  outbound("2024-01-10", "USD", 50'000, 1'500);
  outbound("2024-01-11", "SGD", 10'000, 400, {{"platform", "Other"}});
  // The parts 2,000 + 9,000 + 1,000 make up the 12,000. No EUR was sent out before, so this
  // currency later appears with an inbound total and an outbound total of 0.
  inbound("2024-06-01", "EUR", 300, 12'000, {{"principal_thb", 2'000}, {"capital_gain_thb", 9'000},
                                              {"dividend_thb", 1'000}});
  Json voided = inbound("2024-06-02", "JPY", 10'000, 2'000, {{"principal_thb", 0}, {"capital_gain_thb", 2'000}});
  call("POST", transfer_path(voided["id"], "/void"), Json::object());

  Json recovery = get("/api/foreign-investment/cost-recovery");
  // 50,000 + 10,000 went out and 2,000 of principal came back, which leaves 58,000 abroad. The
  // taxable figure is gain plus dividend, 9,000 + 1,000. The declared total matches it here,
  // unlike the preview's declared figure, which sets total inbound against total outbound.
  EXPECT_EQ(recovery["aggregate"], (Json{{"total_outbound_thb", 60'000.0},
                                         {"total_inbound_thb", 12'000.0},
                                         {"principal_returned_thb", 2'000.0},
                                         {"net_capital_abroad_thb", 58'000.0},
                                         {"taxable_brought_in_thb", 10'000.0},
                                         {"cost_remaining_thb", 58'000.0},
                                         {"declared_cumulative_thb", 10'000.0}}));
  EXPECT_EQ(recovery["by_currency"],
            (Json::array({Json{{"currency", "EUR"}, {"total_outbound_thb", 0.0}, {"total_inbound_thb", 12'000.0}},
                          Json{{"currency", "SGD"}, {"total_outbound_thb", 10'000.0}, {"total_inbound_thb", 0.0}},
                          Json{{"currency", "USD"}, {"total_outbound_thb", 50'000.0}, {"total_inbound_thb", 0.0}}})))
      << "sorted by code; the voided JPY row is in neither list";

  // The whole 70,000 counts as principal although only 58,000 is still abroad. Principal returned
  // becomes 2,000 + 70,000 = 72,000, and 60,000 - 72,000 would be -12,000, so both remaining
  // figures stop at 0.
  inbound("2024-07-01", "USD", 2'000, 70'000, {{"ack_principal_over_pool", true}});
  Json beyond = get("/api/foreign-investment/cost-recovery")["aggregate"];
  EXPECT_EQ(beyond["principal_returned_thb"], 72'000.0);
  EXPECT_EQ(beyond["net_capital_abroad_thb"], 0.0) << "acknowledged principal beyond the outbound total";
  EXPECT_EQ(beyond["cost_remaining_thb"], 0.0);
}

// The rows of 2024-12-31 and 2025-01-01 sit on either side of the year's end, and only the first
// belongs to tax year 2024. The event date picks the year, while is_post_2024_income decides
// whether the row's gain and dividend are taxable.
TEST_F(ForeignLedger, DeclaredSummaryPerYearWithPre2024RowsApart) {
  outbound("2023-01-10", "USD", 1'000'000, 30'000);
  inbound("2024-12-31", "USD", 1'000, 34'000, {{"principal_thb", 20'000}, {"capital_gain_thb", 10'000},
                                                {"dividend_thb", 4'000}});
  inbound("2024-03-01", "USD", 500, 17'000, {{"principal_thb", 15'000}, {"capital_gain_thb", 2'000}});
  // Brought in during 2024 but flagged as older income: its 5,000 + 1,000 goes to the excluded
  // sum, while its principal and its full amount still count in the year's totals.
  inbound("2024-05-01", "USD", 300, 10'000, {{"principal_thb", 4'000}, {"capital_gain_thb", 5'000},
                                              {"dividend_thb", 1'000}, {"is_post_2024_income", false}});
  Json voided = inbound("2024-05-02", "USD", 300, 10'000, {{"principal_thb", 0}, {"capital_gain_thb", 10'000}});
  call("POST", transfer_path(voided["id"], "/void"), Json::object());
  inbound("2025-01-01", "USD", 100, 3'400, {{"principal_thb", 0}, {"dividend_thb", 3'400}});

  Json summary = get("/api/foreign-investment/declared-summary?year=2024");
  // Gains are 10,000 + 2,000 from two rows and dividends 4,000 from one. Principal is 20,000 +
  // 15,000 + 4,000 = 39,000 and gross is 34,000 + 17,000 + 10,000 = 61,000. The parts must agree:
  // 39,000 principal + 16,000 taxable + 6,000 excluded = 61,000.
  EXPECT_EQ(summary, (Json{{"tax_year", 2024},
                           {"section_40_4_cha",
                            {{"label", "ม.40(4)(ช) กำไรจากการขายหุ้นต่างประเทศ"},
                             {"total_thb", 12'000.0},
                             {"inbound_count", 2}}},
                           {"section_40_4_kor",
                            {{"label", "ม.40(4)(ข) ดอกเบี้ย/เงินปันผลต่างประเทศ"},
                             {"gross_thb", 4'000.0},
                             {"wht_thb", 0},
                             {"dividend_count", 1}}},
                           {"taxable_brought_in_thb", 16'000.0},
                           {"principal_brought_in_thb", 39'000.0},
                           {"gross_brought_in_thb", 61'000.0},
                           {"pre_2024_excluded_thb", 6'000.0},
                           {"pre_2024_excluded_count", 1},
                           {"ltr_exempt", false},
                           {"by_country", Json::array()}}));

  // A year without rows is a valid question and gets zeros and an empty list, not an error.
  Json empty = get("/api/foreign-investment/declared-summary?year=2019");
  EXPECT_EQ(empty["section_40_4_cha"]["total_thb"], 0.0);
  EXPECT_EQ(empty["section_40_4_cha"]["inbound_count"], 0);
  EXPECT_EQ(empty["gross_brought_in_thb"], 0.0);
  EXPECT_EQ(empty["by_country"], Json::array());

  Json current = get("/api/foreign-investment/declared-summary");
  EXPECT_EQ(current["tax_year"], 2026) << "no year: the current year of the app clock";
  EXPECT_EQ(get("/api/foreign-investment/declared-summary?year=2025")["section_40_4_kor"]["gross_thb"], 3'400.0);
  for (const char* query : {"year=1899", "year=3000", "year=x"}) {
    get(std::string("/api/foreign-investment/declared-summary?") + query, 422);
  }
}

// The exemption is applied when the summary is read and changes no ledger row. That is why
// switching it off again brings back the full 10,000 + 2,000 without any further step.
TEST_F(ForeignLedger, LongTermResidentSettingAppliesAtOnce) {
  outbound("2024-01-10", "USD", 100'000, 3'000);
  inbound("2024-03-01", "USD", 500, 17'000, {{"principal_thb", 5'000}, {"capital_gain_thb", 10'000},
                                              {"dividend_thb", 2'000}});
  call("PUT", "/api/portfolio/app-settings", {{"foreign_inv_ltr_holder", true}});
  Json exempt = get("/api/foreign-investment/declared-summary?year=2024");
  EXPECT_EQ(exempt["ltr_exempt"], true);
  EXPECT_EQ(exempt["section_40_4_cha"]["total_thb"], 0.0);
  EXPECT_EQ(exempt["section_40_4_cha"]["inbound_count"], 1) << "counts stay";
  EXPECT_EQ(exempt["section_40_4_kor"]["gross_thb"], 0.0);
  EXPECT_EQ(exempt["section_40_4_kor"]["dividend_count"], 1);
  // Only the taxable sums drop to 0. Principal and gross describe money that was moved, so 17,000
  // stays although 5,000 is the only other amount shown.
  EXPECT_EQ(exempt["taxable_brought_in_thb"], 0.0);
  EXPECT_EQ(exempt["principal_brought_in_thb"], 5'000.0);
  EXPECT_EQ(exempt["gross_brought_in_thb"], 17'000.0);

  call("PUT", "/api/portfolio/app-settings", {{"foreign_inv_ltr_holder", false}});
  EXPECT_EQ(get("/api/foreign-investment/declared-summary?year=2024")["taxable_brought_in_thb"], 12'000.0);

  // Overwrites the settings file while the app is running. The temporary stream is closed at the
  // end of this statement, so the broken text is on disk before the next request reads it.
  std::ofstream(app().settings().file_path()) << "{ not json";
  Json unreadable = get("/api/foreign-investment/declared-summary?year=2024");
  EXPECT_EQ(unreadable["ltr_exempt"], false) << "unreadable settings count as no exemption";
  EXPECT_EQ(unreadable["taxable_brought_in_thb"], 12'000.0);
}

}  // namespace
}  // namespace nuvra::testing
