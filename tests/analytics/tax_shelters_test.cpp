// Tax shelters through the HTTP API: the countdown list and its order, the refusals that
// leave tax_meta.json as it was, stored values that cannot be read, unlock alerts at the
// edges of their windows, realised gains and the withholding list.
#include <functional>

#include "analytics/analytics_fixture.h"

namespace nuvra::testing {
namespace {

// Fixture for the shelter tests. It sets the clock to a fixed day, so countdowns can be written as
// plain numbers, and the helpers write shelters and read the list through the API. Tests that need
// values the API would refuse write the side file themselves.
class TaxShelters : public AnalyticsTest {
 protected:
  void SetUp() override { move_to("2026-06-15"); }

  // The expected status is a parameter so that refusals go through the same helper; the parsed
  // answer is returned in both cases.
  Json put_shelter(std::int64_t id, const Json& body, int status = 200) {
    return put_json("/api/portfolio/tax/shelter/" + id_text(id), body, status);
  }
  Json shelter_rows() { return get_json("/api/portfolio/tax/shelter-status")["holdings"]; }
};

TEST_F(TaxShelters, LockedRowsComeFirstByDaysLeftAndUnlockedOnesAfter) {
  struct Case {
    std::string symbol;
    Json body;
    Json days;
    bool unlocked;
  };
  // A shelter unlocks once its day is reached, so 0 days counts as unlocked, as does having no
  // shelter. A shelter without a date stays locked because nothing says when it ends. June 15 to
  // July 15 is 30 days.
  const std::vector<Case> cases = {
      {"A_TESG_30", {{"shelter", "TESG"}, {"lock_until", "2026-07-15"}}, 30, false},
      {"B_RMF_5", {{"shelter", "RMF"}, {"lock_until", "2026-06-20"}}, 5, false},
      {"C_LTF_NODATE", {{"shelter", "LTF"}}, nullptr, false},
      {"D_SSF_PAST", {{"shelter", "SSF"}, {"lock_until", "2026-06-12"}}, -3, true},
      {"E_NONE", Json::object(), nullptr, true},
      {"F_PVD_TODAY", {{"shelter", "PVD"}, {"lock_until", "2026-06-15"}}, 0, true},
      {"G_UNSET", nullptr, nullptr, true},
  };
  std::map<std::string, std::int64_t> ids;
  for (const auto& c : cases) {
    ids[c.symbol] = holding("cash", c.symbol);
    // A null body means no request at all, while an empty object does store an entry. Both must
    // read as no shelter.
    if (!c.body.is_null()) put_shelter(ids[c.symbol], c.body);
  }
  Json rows = shelter_rows();
  std::vector<std::string> order;
  for (const auto& row : rows) order.push_back(row["symbol"]);
  // Locked rows go by days left, 5 before 30, with the undated one last. Unlocked rows are not
  // sorted by days: −3, none, 0, none is simply their symbol order, which is also the order of
  // creation.
  EXPECT_EQ(order, (std::vector<std::string>{"B_RMF_5", "A_TESG_30", "C_LTF_NODATE", "D_SSF_PAST", "E_NONE",
                                             "F_PVD_TODAY", "G_UNSET"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    // Looked up by symbol because the list is not in the order of the cases.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Json& r) { return r["symbol"] == c.symbol; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ((*row)["days_until_unlock"], c.days);
    EXPECT_EQ((*row)["unlocked"], c.unlocked);
    EXPECT_EQ((*row)["holding_id"], ids[c.symbol]);
    EXPECT_EQ((*row)["us_withholding_15pct"], false);
  }
  auto first = rows[0];
  EXPECT_EQ(first["shelter"], "RMF");
  EXPECT_EQ(first["shelter_label"], "Retirement Mutual Fund · ถือถึงอายุ ≥55");
  EXPECT_EQ(first["lock_until"], "2026-06-20");
  // The last row never had an entry written, so this checks the default.
  EXPECT_EQ(rows[6]["shelter"], "none");
  EXPECT_EQ(rows[6]["shelter_label"], "No shelter");
  Json shelters = get_json("/api/portfolio/tax/shelter-status")["shelters"];
  EXPECT_EQ(shelters["SSF"], (Json{{"min_years", 10}, {"label", "Super Savings Fund · lock 10 ปี"}}));
  EXPECT_EQ(shelters.size(), 6u);
}

TEST_F(TaxShelters, PutAnswersTheWholeFileAndRefusalsLeaveItUnchanged) {
  std::int64_t id = holding("cash", "X");
  Json written = put_shelter(id, {{"shelter", "SSF"}, {"lock_until", "2030-01-31"}});
  EXPECT_EQ(written, (Json{{"by_holding_id", {{id_text(id), {{"shelter", "SSF"}, {"lock_until", "2030-01-31"}}}}}}));
  // An empty body stores the defaults, "none" and no date, even under an id that no holding has.
  EXPECT_EQ(put_shelter(999, Json::object())["by_holding_id"]["999"], (Json{{"shelter", "none"}, {"lock_until", nullptr}}))
      << "the holding is not looked up";
  auto before = side_file("tax_meta.json");
  // Needed for the comparisons below: if the file were missing both times, they would hold without
  // proving anything.
  ASSERT_TRUE(before);
  struct Refusal {
    Json body;
    int status;
    std::string code;
    // Null where the message is not compared.
    Json detail;
  };
  // Codes must match exactly, including case, and a refused value that is not text is quoted as
  // JSON. Leaving the shelter out is allowed, as seen above, but an explicit null is not. Unknown
  // codes give 400, bad dates 422: a day that does not exist, another date format, a number, and a
  // date with a time.
  const std::vector<Refusal> refusals = {
      {{{"shelter", "XYZ"}}, 400, "invalid_shelter", "invalid shelter: XYZ"},
      {{{"shelter", "rmf"}}, 400, "invalid_shelter", "invalid shelter: rmf"},
      {{{"shelter", 5}}, 400, "invalid_shelter", "invalid shelter: 5"},
      {{{"shelter", nullptr}}, 400, "invalid_shelter", "invalid shelter: null"},
      {{{"shelter", "RMF"}, {"lock_until", "2030-02-30"}}, 422, "validation_failed", nullptr},
      {{{"shelter", "RMF"}, {"lock_until", "31/01/2030"}}, 422, "validation_failed", nullptr},
      {{{"shelter", "RMF"}, {"lock_until", 20300131}}, 422, "validation_failed", nullptr},
      {{{"shelter", "RMF"}, {"lock_until", "2030-01-31T00:00"}}, 422, "validation_failed", nullptr},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(dump_json(refusal.body));
    Json answer = put_shelter(id, refusal.body, refusal.status);
    EXPECT_EQ(answer["code"], refusal.code);
    if (!refusal.detail.is_null()) {
      EXPECT_EQ(answer["detail"], refusal.detail);
    }
    // Compared after each refusal, so a partial write is pinned to the case that caused it.
    EXPECT_EQ(side_file("tax_meta.json"), before);
  }
  EXPECT_EQ(send("PUT", "/api/portfolio/tax/shelter/" + id_text(id), Json::array(), 422)["code"], "validation_failed");
  EXPECT_EQ(side_file("tax_meta.json"), before);
}

TEST_F(TaxShelters, UnreadableStoredValuesReadAsNoneOrNoDateAndNeverFail) {
  std::int64_t bad_code = holding("cash", "BADCODE");
  std::int64_t bad_date = holding("cash", "BADDATE");
  std::int64_t not_object = holding("cash", "NOTOBJ");
  // Written straight to the file, since the API would refuse these values. They cover an unknown
  // code with a good date, a known code with a bad date, and an entry that is not an object.
  write_side_file("tax_meta.json", {{"by_holding_id",
                                     {{id_text(bad_code), {{"shelter", "BOGUS"}, {"lock_until", "2026-06-20"}}},
                                      {id_text(bad_date), {{"shelter", "RMF"}, {"lock_until", "soon"}}},
                                      {id_text(not_object), "RMF"}}}});
  Json rows = shelter_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["symbol"], "BADDATE");  // locked, without a countdown
  EXPECT_EQ(rows[0]["shelter"], "RMF");
  EXPECT_EQ(rows[0]["lock_until"], nullptr);
  EXPECT_EQ(rows[0]["days_until_unlock"], nullptr);
  EXPECT_EQ(rows[0]["unlocked"], false);
  // The unknown code takes its date down with it: the row is unlocked although the stored day is
  // still five days ahead.
  for (const auto& row : {rows[1], rows[2]}) {
    EXPECT_EQ(row["shelter"], "none") << row;
    EXPECT_EQ(row["unlocked"], true) << row;
  }
  // Five days ahead would lie inside the alert window, so no alert here shows that the unknown
  // code is ignored by the alerts as well.
  EXPECT_EQ(alerts_of("tax_lock").size(), 0u);
  EXPECT_EQ(alerts_of("tax_unlocked").size(), 0u);

  write_side_file("tax_meta.json", Json::array({1, 2}));
  EXPECT_EQ(shelter_rows().size(), 3u);
  // The temporary stream is closed at the end of this statement, so the broken text is on disk
  // before the next request reads it.
  std::ofstream(app().current_data_dir() / "tax_meta.json") << "{not json";
  EXPECT_EQ(shelter_rows()[0]["shelter"], "none");
  // A file that cannot be parsed must not block later writes. The new entry is locked without a
  // date and therefore sorts before the two unlocked rows.
  put_shelter(bad_code, {{"shelter", "LTF"}});
  EXPECT_EQ(shelter_rows()[0]["symbol"], "BADCODE");
}

TEST_F(TaxShelters, UnlockAlertsFireOnExactlyTheDaysOfTheirWindows) {
  std::int64_t id = holding("cash", "TESGX");
  put_shelter(id, {{"shelter", "TESG"}, {"lock_until", "2026-07-16"}});  // 31 days ahead
  std::int64_t no_date = holding("cash", "LTFX");
  // A shelter without a date must never raise an alert. It stays in the portfolio for the whole
  // walk, so the count of exactly one alert below would reveal it.
  put_shelter(no_date, {{"shelter", "LTF"}});
  CivilDate day = *parse_iso_date("2026-06-15");
  // Walks from 31 days before the unlock to 10 days after, crossing each edge: nothing at 31, a
  // lock alert from 30 to 1, an unlocked alert from 0 to −7, and nothing from −8 on.
  for (int step = 0; step <= 41; ++step, day = add_days(day, 1)) {
    move_to(iso_date(day));
    std::int64_t left = days_between(day, *parse_iso_date("2026-07-16"));
    SCOPED_TRACE(iso_date(day) + " days left " + std::to_string(left));
    Json list = alerts();
    std::vector<Json> shelter_alerts;
    // Other kinds of alert are ignored, so only the two shelter kinds are counted.
    for (const auto& alert : list) {
      if (alert["kind"] == "tax_lock" || alert["kind"] == "tax_unlocked") shelter_alerts.push_back(alert);
    }
    if (left > 30 || left < -7) {
      EXPECT_TRUE(shelter_alerts.empty());
      continue;
    }
    ASSERT_EQ(shelter_alerts.size(), 1u);
    const Json& alert = shelter_alerts[0];
    EXPECT_EQ(alert["severity"], "info");
    EXPECT_EQ(alert["days"], left);
    EXPECT_EQ(alert["symbol"], "TESGX");
    EXPECT_EQ(alert["holding_id"], id);
    // The unlock day itself, with 0 days left, already belongs to the unlocked alert.
    if (left >= 1) {
      EXPECT_EQ(alert["kind"], "tax_lock");
      EXPECT_EQ(alert["title"], "TESGX ปลดล็อก " + std::to_string(left) + " วัน");
      EXPECT_EQ(alert["detail"], "TESG unlock 2026-07-16 · เตรียมแผนขาย/ถือต่อ");
    } else {
      EXPECT_EQ(alert["kind"], "tax_unlocked");
      EXPECT_EQ(alert["title"], "TESGX เพิ่งปลดล็อก");
      EXPECT_EQ(alert["detail"], "TESG ขายได้แล้วเมื่อ 2026-07-16 (ภายใน 7 วันที่ผ่านมา)");
    }
  }
}

// Per-holding settings live in two side files, apart from the holding. Both holdings get an entry
// in each, so the test shows that deletion removes the right one and keeps the other.
TEST_F(TaxShelters, DeletingAHoldingDropsItsShelterAndBucketEntries) {
  std::int64_t gone = holding("cash", "GONE");
  std::int64_t kept = holding("cash", "KEPT");
  put_shelter(gone, {{"shelter", "RMF"}, {"lock_until", "2030-01-01"}});
  put_shelter(kept, {{"shelter", "SSF"}});
  put_json("/api/portfolio/core-satellite/" + id_text(gone), {{"bucket", "satellite"}});
  put_json("/api/portfolio/core-satellite/" + id_text(kept), {{"bucket", "core"}});
  delete_json("/api/portfolio/holdings/" + id_text(gone), 204);
  // Read from the files themselves, where an entry left behind for the deleted holding would be
  // visible.
  Json tax = *parse_json(*side_file("tax_meta.json"));
  EXPECT_EQ(tax["by_holding_id"], (Json{{id_text(kept), {{"shelter", "SSF"}, {"lock_until", nullptr}}}}));
  Json meta = *parse_json(*side_file("holding_meta.json"));
  EXPECT_EQ(meta["bucket_override"], (Json{{id_text(kept), "core"}}));
}

// Fixture for sales and withholding. Gains are not stored at the time of a sale: they are worked
// out when asked for, from the holding's average cost at that moment, so a later buy or edit
// changes the gains of earlier sales.
class RealizedGains : public AnalyticsTest {
 protected:
  // The amount is the proceeds of the whole sale, not a price per unit. The state defaults to
  // executed, the one state that counts as realised.
  void sell(std::int64_t id, const std::string& day, double units, double amount, const std::string& state = "executed") {
    post_json("/api/portfolio/holdings/" + id_text(id) + "/sell",
              {{"order_date", day}, {"units", units}, {"amount_native", amount}, {"state", state}});
  }
};

TEST_F(RealizedGains, ExecutedSellsAtTheCurrentAverageCostWithFullExitsLeftOut) {
  move_to("2026-06-15");
  std::int64_t kept = holding("cash", "KEEP", {{"quantity", 100}, {"avg_cost_native", 120}});
  std::int64_t sold_out = holding("cash", "EXIT", {{"quantity", 50}, {"avg_cost_native", 10}, {"native_ccy", "USD"}});
  sell(kept, "2025-03-01", 10, 1500);                // gain 1500 − 10 × 120 = 300
  sell(kept, "2025-06-01", 5, 700, "ordered");       // not realised
  sell(kept, "2025-07-01", 5, 700, "settled");       // not realised either
  // With the average cost at 0 the whole proceeds would look like profit. The sale is therefore
  // listed and its 800 counted in the proceeds, but its cost and gain are null and stay out of the
  // gain total.
  sell(sold_out, "2025-09-09", 50, 800);             // everything: average cost back to 0
  sell(kept, "2026-01-10", 20, 2000);                // gain 2000 − 20 × 120 = −400

  Json year2025 = get_json("/api/portfolio/tax/realized?year=2025");
  EXPECT_EQ(year2025["year"], 2025);
  EXPECT_EQ(year2025["count"], 2);
  EXPECT_EQ(year2025["transactions"][0],
            (Json{{"date", "2025-03-01"}, {"holding_id", kept}, {"symbol", "KEEP"}, {"units", 10.0}, {"proceeds_native", 1500.0},
                  {"cost_basis_native", 1200.0}, {"realized_gain_native", 300.0}, {"ccy", "THB"}}));
  EXPECT_EQ(year2025["transactions"][1],
            (Json{{"date", "2025-09-09"}, {"holding_id", sold_out}, {"symbol", "EXIT"}, {"units", 50.0},
                  {"proceeds_native", 800.0}, {"cost_basis_native", nullptr}, {"realized_gain_native", nullptr},
                  {"ccy", "USD"}}));
  // 1,500 + 800 for the proceeds, but only the 300 of the first sale for the gain.
  EXPECT_EQ(year2025["total_proceeds_native"], 2300.0);
  EXPECT_EQ(year2025["total_realized_gain_native"], 300.0);
  std::string note = year2025["note"];
  // The fixed text must open the note; a remark about fully sold holdings follows because this
  // year contains such a sale. The 2026 answer below has none, so its note is compared exactly.
  EXPECT_EQ(note.rfind("Approximation — assumes current avg_cost. For lot-level accuracy, track cost-basis per buy lot.", 0), 0u);
  EXPECT_NE(note.find("fully sold"), std::string::npos);

  Json all = get_json("/api/portfolio/tax/realized");
  EXPECT_EQ(all["year"], nullptr);
  EXPECT_EQ(all["count"], 3);
  // The 2026 sale joins the two of 2025: 2,300 + 2,000 in proceeds and 300 − 400 in gains.
  EXPECT_EQ(all["total_proceeds_native"], 4300.0);
  EXPECT_EQ(all["total_realized_gain_native"], -100.0);
  EXPECT_EQ(all["transactions"][2]["realized_gain_native"], -400.0);

  Json year2026 = get_json("/api/portfolio/tax/realized?year=2026");
  EXPECT_EQ(year2026["count"], 1);
  EXPECT_EQ(year2026["note"], "Approximation — assumes current avg_cost. For lot-level accuracy, track cost-basis per buy lot.");
  EXPECT_EQ(get_json("/api/portfolio/tax/realized?year=2024")["count"], 0);
  // The accepted years run from 1900 to 2999, checked on both sides of each end. Text, fractions
  // and negative numbers are refused, not read as a missing year.
  for (const char* bad : {"1899", "3000", "abc", "2025.5", "-2025"}) {
    EXPECT_EQ(get_json(std::string("/api/portfolio/tax/realized?year=") + bad, 422)["code"], "validation_failed") << bad;
  }
  EXPECT_EQ(get_json("/api/portfolio/tax/realized?year=1900")["count"], 0);
  EXPECT_EQ(get_json("/api/portfolio/tax/realized?year=2999")["count"], 0);
}

// The answers are kept between requests: each write that changes them must show in the
// very next answer, for all years and for a year asked before the write.
TEST_F(RealizedGains, EveryWriteShowsInTheNextAnswer) {
  move_to("2026-06-15");
  std::int64_t a = holding("cash", "AAA", {{"quantity", 100}, {"avg_cost_native", 120}});
  std::int64_t b = holding("cash", "BBB", {{"quantity", 100}, {"avg_cost_native", 10}});
  sell(a, "2025-03-01", 10, 1500);  // 300 at 120
  struct Step {
    const char* name;
    std::function<void()> write;
    int count_2025;
    Json gain_2025;  // total realised gain of 2025
    Json first_symbol;
  };
  // The steps build on each other and must stay in this order. The first writes nothing, so that
  // both answers have been asked for once before the first real change.
  const std::vector<Step> steps = {
      {"nothing written yet", [] {}, 1, 300.0, "AAA"},
      {"another executed sell", [&] { sell(b, "2025-05-01", 10, 200); }, 2, 400.0, "AAA"},  // + 200 − 100
      {"an ordered sell is not realised", [&] { sell(b, "2025-06-01", 10, 200, "ordered"); }, 2, 400.0, "AAA"},
      {"a buy moves the average cost",  // 90 units at 120 and 90 at 20 → 70: 1500 − 700 = 800
       [&] { post_json("/api/portfolio/holdings/" + id_text(a) + "/buy", {{"order_date", "2026-06-01"}, {"units", 90}, {"amount_native", 1800}}); },
       2, 900.0, "AAA"},
      {"an edited average cost", [&] { send("PATCH", "/api/portfolio/holdings/" + id_text(a), {{"avg_cost_native", 100}}, 200); },
       2, 600.0, "AAA"},  // 1500 − 1000 = 500, plus 100
      {"a deleted holding takes its trades along", [&] { delete_json("/api/portfolio/holdings/" + id_text(a), 204); }, 1, 100.0,
       "BBB"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.write();
    // The same figures hold for both requests because no executed sale lies outside 2025; the buy
    // of 2026 changes the cost but is not a sale.
    for (const char* path : {"/api/portfolio/tax/realized?year=2025", "/api/portfolio/tax/realized"}) {
      SCOPED_TRACE(path);
      Json answer = get_json(path);
      EXPECT_EQ(answer["count"], step.count_2025);
      EXPECT_EQ(answer["total_realized_gain_native"], step.gain_2025);
      EXPECT_EQ(answer["transactions"][0]["symbol"], step.first_symbol);
      // Repeating the request at once checks that a kept answer equals the one just worked out.
      EXPECT_EQ(get_json(path), answer) << "asked again";
    }
  }
}

TEST_F(RealizedGains, WithholdingListsTheUsSharesOnly) {
  market.quote("AAPL", 200);
  holding("us_equity", "AAPL", {{"display_name", "Apple"}, {"quantity", 3}, {"native_ccy", "USD"}});
  // A cash holding that must stay out of the withholding list; comparing the whole answer, count
  // included, would expose it.
  holding("cash", "THB");
  Json answer = get_json("/api/portfolio/tax/withholding");
  EXPECT_EQ(answer, (Json{{"us_holdings", Json::array({{{"symbol", "AAPL"},
                                                          {"name", "Apple"},
                                                          {"qty", 3.0},
                                                          {"withholding_rate", 0.15},
                                                          {"note", "W-8BEN reduces from 30% to 15%; ensure form filed with broker."}}})},
                          {"count", 1}}));
  Json rows = get_json("/api/portfolio/tax/shelter-status")["holdings"];
  // The shelter list flags the same holdings: true for US shares and false for the rest.
  for (const auto& row : rows) EXPECT_EQ(row["us_withholding_15pct"], row["asset_type"] == "us_equity") << row;
}

}  // namespace
}  // namespace nuvra::testing
