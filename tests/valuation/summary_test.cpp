// The summary and the view figures that come from other ledgers, through the HTTP API with
// stand-in sources (leases and net rent, listing token, trailing income, side ledgers,
// business cards), and the in-place rent-period patch.
#include "core/files.h"
#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

constexpr double SUMMARY_EPSILON = 1e-6;

// What the stand-in sources answer; tests change it between reads.
struct Ledgers {
  // Keyed by holding id. A property without an entry gets no figures at all, which is how the
  // tests model a vacant unit.
  std::map<std::int64_t, PropertyFigures> properties;
  std::optional<std::string> listing_token;
  // The second value is the equity dividends of a year and the third the bond coupons of a year,
  // as the yields expected below show.
  TrailingIncome income;
  std::vector<CustomAssetFigures> custom_assets;
  std::vector<LiabilityFigures> liabilities;
  std::vector<ExpenseFigures> expenses;
  double receivables = 0.0;
  double business_streams = 0.0;
  std::vector<Json> business_cards;
  // When set, the liabilities source throws instead of returning rows.
  bool liabilities_fail = false;
  EffectiveRates rates_seen;
};

class SummaryTest : public PortfolioTest {
 protected:
  // Shared ownership matters because this member is destroyed before the members of PortfolioTest,
  // while the lambdas handed to the cache may still exist. Each lambda holds its own reference.
  std::shared_ptr<Ledgers> ledgers = std::make_shared<Ledgers>();

  void SetUp() override {
    // A local copy lets the lambdas capture the pointer by value instead of capturing the fixture
    // through this.
    auto data = ledgers;
    ValuationSources sources;
    sources.property_figures = [data](App&, Session&, const std::vector<std::int64_t>& ids, CivilDate) {
      std::map<std::int64_t, PropertyFigures> figures;
      for (auto id : ids) {
        // The count check comes first because operator[] would insert an empty entry, and a vacant
        // unit would then look as if it had figures.
        if (data->properties.count(id)) figures[id] = data->properties[id];
      }
      return figures;
    };
    sources.listing_token = [data](App&) { return data->listing_token; };
    sources.trailing_income = [data](App&, Session&, const HoldingViewList&, const EffectiveRates& rates) {
      data->rates_seen = rates;
      return data->income;
    };
    sources.custom_assets = [data](App&, Session&) { return data->custom_assets; };
    sources.liabilities = [data](App&, Session&) {
      if (data->liabilities_fail) throw std::runtime_error("ledger unavailable");
      return data->liabilities;
    };
    sources.expenses = [data](App&, Session&) { return data->expenses; };
    sources.receivables_monthly_income = [data](App&, Session&) { return data->receivables; };
    sources.business_streams_monthly_income = [data](App&, Session&) { return data->business_streams; };
    sources.business_cards = [data](App&, Session&) { return data->business_cards; };
    // The sources go in before a test creates or reads anything, so no summary in these tests is
    // computed from other ones.
    cache().use_sources(std::move(sources));
  }

  // A unit cost of 1 makes the quantity equal to the capital. A missing rate leaves the key out of
  // the body altogether, which is the case the yield test needs.
  std::int64_t cash(const std::string& symbol, double amount, std::optional<double> rate) {
    Json body = {{"asset_type", "cash"}, {"symbol", symbol}, {"display_name", symbol}, {"quantity", amount},
                 {"avg_cost_native", 1}};
    if (rate) body["interest_rate_pct"] = *rate;
    return create(body);
  }

  // With a quantity of 1 the average cost is the value of the whole property, so yields can be
  // checked directly against this number.
  std::int64_t property(const std::string& name, double value) {
    return create({{"asset_type", "real_estate"}, {"display_name", name}, {"quantity", 1}, {"avg_cost_native", value}});
  }

  // Keeps the order of the array, so a comparison with a fixed list also checks how the cards are
  // sorted.
  static std::vector<std::string> card_keys(const Json& summary) {
    std::vector<std::string> keys;
    for (const auto& card : summary["income_sources"]) keys.push_back(card["key"]);
    return keys;
  }

  // Gives a JSON null when no card has the key, so a test can assert absence with is_null(). The
  // card is returned as a copy and does not depend on the summary staying alive.
  static Json card(const Json& summary, const std::string& key) {
    for (const auto& item : summary["income_sources"]) {
      if (item["key"] == key) return item;
    }
    return nullptr;
  }
};

TEST_F(SummaryTest, AnEmptyPortfolioHasZeroTotalsAndNetWorthFromTheLedgers) {
  // The fourth value says whether the asset is in net worth, and leaving it empty counts as yes.
  // The fifth is the active flag. Of the three vehicles just the first counts, giving 400,000.
  ledgers->custom_assets = {{"vehicle", 400000, std::nullopt, std::nullopt, true, nullptr},
                            {"vehicle", 100000, std::nullopt, false, true, nullptr},   // not in net worth
                            {"vehicle", 50000, std::nullopt, std::nullopt, false, nullptr}};  // inactive
  // Each row is the balance, the monthly payment and the active flag. The inactive loan adds
  // neither its 90,000 nor its 1,000.
  ledgers->liabilities = {{150000, 5000, true}, {90000, 1000, false}};
  // The local variable already hides the method of the same name inside its own initializer, so
  // the call needs this->.
  Json summary = this->summary()["summary"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  // The expected keys are not in alphabetical order, so this also requires Json to keep the order
  // in which keys were inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"total_market_value_thb", "total_cost_thb", "total_unrealized_pl_thb",
                                            "total_unrealized_pl_pct", "custom_assets_thb", "total_assets_thb",
                                            "total_liabilities_thb", "net_worth_thb", "by_asset_type", "income_sources",
                                            "cashflow", "fx_rates"}));
  EXPECT_EQ(summary["total_market_value_thb"], 0.0);
  // With a total cost of 0 the percentage is reported as 0.0, not as null or the result of a
  // division by zero.
  EXPECT_EQ(summary["total_unrealized_pl_pct"], 0.0);
  EXPECT_EQ(summary["by_asset_type"], Json::object());
  EXPECT_EQ(summary["custom_assets_thb"], 400000.0);
  EXPECT_EQ(summary["total_liabilities_thb"], 150000.0);
  EXPECT_EQ(summary["net_worth_thb"], 250000.0);
  // The debt payment is an outflow, so coverage is 0 / 5,000 = 0.0. It would be null only if there
  // were no outflow to divide by.
  EXPECT_EQ(summary["cashflow"], (Json{{"income_monthly_thb", 0}, {"business_income_monthly_thb", 0},
                                       {"expense_monthly_thb", 0}, {"debt_payment_monthly_thb", 5000},
                                       {"net_monthly_thb", -5000}, {"liquid_thb", 0}, {"coverage_months", 0.0}}));
}

// The bucket works out (100,000 × 2 + 50,000 × 1) / 100 = 2,500 a year, or 1.67 % of 150,000. The
// card takes the missing rate as 0, so it has 2,000 a year, 1.33 %, and 2,000 / 12 rounded to 167
// a month.
TEST_F(SummaryTest, CashYieldCountsAMissingRateAsOneButTheCashCardAsZero) {
  cash("A", 100000, 2.0);
  cash("B", 50000, std::nullopt);
  Json summary = this->summary()["summary"];
  const Json& bucket = summary["by_asset_type"]["cash"];
  EXPECT_EQ(bucket["yield_pct"], 1.67);
  EXPECT_EQ(bucket["yield_annual_thb"], 2500.0);
  EXPECT_EQ(bucket["note"], "weighted-avg deposit rate");
  Json cash_card = card(summary, "cash_interest");
  EXPECT_EQ(cash_card, (Json{{"key", "cash_interest"}, {"icon", "💵"}, {"label", "Cash"}, {"capital_thb", 150000},
                             {"annual_thb", 2000}, {"monthly_thb", 167}, {"yield_pct", 1.33},
                             {"note", "ดอกเบี้ยเงินฝากทั้งหมด (รวมดอกติดลบ)"}}));
  // Cash flow follows the card's 167, not the bucket's 2,500 / 12 = 208.
  EXPECT_EQ(summary["cashflow"]["income_monthly_thb"], 167);
  EXPECT_EQ(summary["cashflow"]["liquid_thb"], 150000);
  EXPECT_TRUE(summary["cashflow"]["coverage_months"].is_null());  // no outflow
  EXPECT_FALSE(summary["by_asset_type"]["cash"].contains("daily_pl_thb"));

  {
    // The block closes this session before the next read. The rows are written behind the cache's
    // back, which is why the read after it passes true.
    Session session = app().db().session();  // snapshots of one date only
    session.exec(
        "INSERT INTO holding_snapshot (snapshot_date, holding_id, asset_type, symbol, quantity, price_native, native_ccy, "
        "fx_to_thb, mv_native, mv_thb, cost_total_native, cost_total_thb, avg_cost_native, price_source, created_at) VALUES "
        "('2026-05-20', 1, 'cash', 'A', 100000, 1, 'THB', 1, 100000, 100000, 0, 0, 0, 'identity', '2026-05-20 00:00:00'),"
        "('2026-05-20', 99, 'gold_physical', 'G', 1, 40000, 'THB', 1, 40000, 40000, 0, 0, 0, 'x', '2026-05-20 00:00:00')");
  }
  Json one_date = this->summary(true)["summary"];
  for (const auto& [type, bucket] : one_date["by_asset_type"].items()) {
    // A daily change needs snapshots of two dates to compare, so with one date the field is left
    // out instead of being shown as 0.
    EXPECT_FALSE(bucket.contains("daily_pl_thb")) << type;
  }
  // Holding 99 exists in the snapshot table but not among the holdings, and a snapshot alone must
  // not create a bucket.
  EXPECT_FALSE(one_date["by_asset_type"].contains("gold_physical"));
}

// In baht the Apple shares are worth 100 × 100 × 36 = 360,000 and the DBS shares 240 × 30 × 25 =
// 180,000. The 10,800 of dividends is split 2 : 1 by those values, giving 7,200 and 3,600, a yield
// of 2 % for each.
TEST_F(SummaryTest, TrailingIncomeGivesYieldsAndCardsSortedByMonthlyIncome) {
  market.quote("USDTHB=X", 36.0);
  market.quote("AAPL", 100.0);
  market.quote("D05.SI", 30.0);
  market.quote("SGDTHB=X", 25.0);
  create({{"asset_type", "us_equity"}, {"symbol", "AAPL"}, {"display_name", "Apple"}, {"native_ccy", "USD"}, {"quantity", 100}});
  create({{"asset_type", "sg_equity"}, {"symbol", "D05.SI"}, {"display_name", "DBS"}, {"native_ccy", "SGD"}, {"quantity", 240}});
  create({{"asset_type", "thai_bond"}, {"symbol", "B"}, {"display_name", "Bond"}, {"quantity", 100}, {"avg_cost_native", 1000}});
  std::int64_t rented = property("Rented", 2000000);
  property("Vacant", 1000000);
  ledgers->properties[rented] = PropertyFigures{"2026-01-01", std::nullopt, nullptr, 9000.0, 10000.0};
  // The 4,000 of coupons over a bond position of 100 × 1,000 gives the 4.0 % checked on the bond
  // card.
  ledgers->income = {0.0, 10800.0, 4000.0};  // equity dividends split 360,000 : 180,000 THB
  Json summary = this->summary()["summary"];
  // THB is present at 1.0 although no quote was set for it, so a source can look up the home
  // currency like the others.
  EXPECT_EQ(ledgers->rates_seen, (EffectiveRates{{"SGD", 25.0}, {"THB", 1.0}, {"USD", 36.0}}));
  const Json& us = summary["by_asset_type"]["us_equity"];
  EXPECT_EQ(us["yield_annual_thb"], 7200.0);
  EXPECT_EQ(us["yield_pct"], 2.0);
  EXPECT_EQ(summary["by_asset_type"]["sg_equity"]["yield_annual_thb"], 3600.0);
  EXPECT_FALSE(summary["by_asset_type"]["thai_bond"].contains("yield_pct"));  // bonds have no bucket yield
  const Json& estate = summary["by_asset_type"]["real_estate"];
  // Net rent counts, not gross: 9,000 × 12 = 108,000. Over the rented 2,000,000 that is 5.4 %,
  // while including the vacant unit would give 3.6 %.
  EXPECT_EQ(estate["yield_annual_thb"], 108000.0);
  EXPECT_EQ(estate["yield_pct"], 5.4);  // rented unit only
  EXPECT_EQ(estate["note"], "net rental yield (rented units only)");
  // Monthly amounts of 9,000, 600, 333 and 300 fix this order, which differs from the order in
  // which the holdings were created.
  EXPECT_EQ(card_keys(summary), (std::vector<std::string>{"rental", "us_dividend", "bond_coupon", "sg_dividend"}));
  EXPECT_EQ(card(summary, "rental")["monthly_thb"], 9000);
  EXPECT_EQ(card(summary, "rental")["icon"], "🏘️");
  EXPECT_EQ(card(summary, "bond_coupon")["yield_pct"], 4.0);
  EXPECT_EQ(summary["cashflow"]["income_monthly_thb"], 9000 + 600 + 333 + 300);
}

TEST_F(SummaryTest, LendingCountsOnceEitherAsACardOrAsCashFlowOnlyIncome) {
  // Builds a loan of 500,000 that brings in 2,500 a month, so 2,500 × 12 / 500,000 gives the 6 %
  // yield expected of its card.
  auto loan = [](std::optional<bool> in_networth, const char* status) {
    return CustomAssetFigures{"lending", 500000, 2500.0, in_networth, true, Json{{"status", status}}};
  };
  ledgers->custom_assets = {loan(std::nullopt, "active")};
  Json counted = summary(true)["summary"];
  EXPECT_EQ(card(counted, "lending")["yield_pct"], 6.0);
  EXPECT_EQ(card(counted, "lending")["capital_thb"], 500000);
  EXPECT_EQ(counted["cashflow"]["income_monthly_thb"], 2500);

  // Outside net worth the loan loses its card and its place in custom_assets_thb, but its 2,500
  // must still reach the monthly income exactly once.
  ledgers->custom_assets = {loan(false, "active")};
  Json outside = summary(true)["summary"];
  EXPECT_TRUE(card(outside, "lending").is_null());
  EXPECT_EQ(outside["cashflow"]["income_monthly_thb"], 2500);
  EXPECT_EQ(outside["custom_assets_thb"], 0.0);

  // The first status means doubtful and the second closed and fully repaid. Either one removes the
  // loan's income, whether or not the loan is in net worth.
  ledgers->custom_assets = {loan(std::nullopt, "สงสัยจะสูญ"), loan(false, "ปิดแล้ว (คืนครบ)"),
                            CustomAssetFigures{"vehicle", 10, 700.0, false, true, nullptr}};
  Json doubtful = summary(true)["summary"];
  EXPECT_TRUE(card(doubtful, "lending").is_null());
  EXPECT_EQ(doubtful["cashflow"]["income_monthly_thb"], 700);  // only the other extension's income
}

TEST_F(SummaryTest, CashFlowCountsExpensesByKindAndSkipsCostsInsideARentedPropertysNetRent) {
  cash("C", 120000, 0.0);
  std::int64_t rented = property("Rented", 1000000);
  std::int64_t vacant = property("Vacant", 1000000);
  // Net rent is 0 while gross rent is 15,000. The unit still counts as rented, so net rent alone
  // cannot decide whether its costs are skipped, and with nothing net to show it gets no rental
  // card.
  ledgers->properties[rented] = PropertyFigures{std::nullopt, std::nullopt, nullptr, 0.0, 15000.0};
  // Spread over months, the annual 12,000 becomes 1,000 and the service of 6,000 every 6 months
  // becomes 1,000. The one-time cost is left out. The inflow of 3,000 every 3 months adds 1,000 to
  // income instead of reducing expenses.
  ledgers->expenses = {
      {2000, "recurring", std::nullopt, "outflow", true, "holding", rented},  // inside the net rent
      {1500, "recurring", std::nullopt, "outflow", true, "holding", vacant},
      {12000, "annual", std::nullopt, "outflow", true, std::nullopt, std::nullopt},
      {6000, "service", 6, "outflow", true, std::nullopt, std::nullopt},
      {50000, "one_time", std::nullopt, "outflow", true, std::nullopt, std::nullopt},
      {900, "recurring", std::nullopt, "outflow", false, std::nullopt, std::nullopt},  // inactive
      {3000, "recurring", 3, "inflow", true, std::nullopt, std::nullopt},
  };
  ledgers->liabilities = {{100000, 2500, true}};
  ledgers->receivables = 800;
  ledgers->business_streams = 4000;
  ledgers->business_cards = {Json{{"key", "biz_shop"}, {"icon", "🛒"}, {"label", "Shop"}, {"capital_thb", nullptr},
                                  {"annual_thb", 24000}, {"monthly_thb", 2000}, {"yield_pct", nullptr}, {"note", "x"},
                                  {"group", "business"}}};
  Json summary = this->summary()["summary"];
  // Cash at 0 % still has its card (capital above 0); business cards come last.
  EXPECT_EQ(card_keys(summary), (std::vector<std::string>{"cash_interest", "biz_shop"}));
  const Json& flow = summary["cashflow"];
  EXPECT_EQ(flow["expense_monthly_thb"], 1500 + 1000 + 1000);
  EXPECT_EQ(flow["debt_payment_monthly_thb"], 2500);
  EXPECT_EQ(flow["business_income_monthly_thb"], 4000);
  // The terms are the business card's 2,000, the recurring inflow's 1,000, the receivables' 800
  // and the business streams' 4,000.
  EXPECT_EQ(flow["income_monthly_thb"], 2000 + 1000 + 800 + 4000);
  EXPECT_EQ(flow["net_monthly_thb"], 7800 - 6000);
  // Coverage divides liquid money by the gross outflow: 120,000 / (3,500 + 2,500) = 20 months.
  // Income does not lengthen it.
  EXPECT_EQ(flow["coverage_months"], 20.0);
}

// The exception must not fail the request. The liabilities total falls back to 0.0, and the whole
// cash flow becomes null because it cannot be worked out without the debt payments.
TEST_F(SummaryTest, AFailedLedgerLeavesOnlyItsOwnFieldsOut) {
  cash("C", 1000, 1.0);
  ledgers->liabilities_fail = true;
  Json summary = this->summary()["summary"];
  EXPECT_EQ(summary["total_liabilities_thb"], 0.0);
  EXPECT_TRUE(summary["cashflow"].is_null());
  EXPECT_EQ(summary["total_market_value_thb"], 1000.0);
  EXPECT_EQ(card_keys(summary), (std::vector<std::string>{"cash_interest"}));
}

TEST_F(SummaryTest, PropertyViewsTakeLeaseFiguresAndSharedOnesALink) {
  Json block = {{"next_to_mark_period_start", "2026-06-01"}, {"next_to_mark_due_date", "2026-06-06"},
                {"days_until_next_due", 16}, {"balance_periods", 0}, {"is_paid_current", true}, {"is_overdue", false}};
  std::int64_t leased = property("Leased", 1000000);
  std::int64_t own_dates = create({{"asset_type", "real_estate"}, {"display_name", "Own"}, {"quantity", 1},
                                   {"lease_start_date", "2025-01-01"}});
  std::int64_t fund_like = cash("SHARED-CASH", 1, std::nullopt);
  ledgers->properties[leased] = PropertyFigures{"2026-01-01", "2026-12-31", block, 12000.0, 14000.0};
  // The holding has its own start date of 2025-01-01, which must win over the ledger's 2026-02-01.
  // The leased unit has none and takes the ledger's dates.
  ledgers->properties[own_dates] = PropertyFigures{"2026-02-01", std::nullopt, nullptr, 0.0, 0.0};
  ledgers->listing_token = "0123456789abcdef0123456789abcdef";
  {
    Session session = app().db().session();
    // There is no WHERE clause, so the cash holding is marked as shared too. It still gets no
    // link, which shows that the flag alone is not enough.
    session.exec("UPDATE holdings SET is_shared = 1, share_fields = '[\"rent\",\"notes\"]'");
  }
  // The update went straight to the database, so the cache has to be told that the holdings
  // changed.
  cache().invalidate_holdings_cache();
  Json payload = summary();
  Json view = view_of(payload, leased);
  EXPECT_EQ(view["rent_period"], block);
  EXPECT_EQ(view["rent_monthly_net"], 12000.0);
  EXPECT_EQ(view["lease_start_date"], "2026-01-01");
  EXPECT_EQ(view["lease_end_date"], "2026-12-31");
  EXPECT_EQ(view["share_fields"], (Json{"rent", "notes"}));
  EXPECT_EQ(view["share_url"], "http://127.0.0.1:9/0123456789abcdef0123456789abcdef/" + std::to_string(leased));
  EXPECT_EQ(view_of(payload, own_dates)["lease_start_date"], "2025-01-01");
  EXPECT_TRUE(view_of(payload, own_dates)["rent_period"].is_null());
  EXPECT_TRUE(view_of(payload, fund_like)["share_url"].is_null());
}

TEST_F(SummaryTest, TheRentPatchChangesOnlyThatBlockInMemoryAndOnDisk) {
  Json before = {{"next_to_mark_period_start", "2026-05-01"}, {"next_to_mark_due_date", "2026-05-06"},
                 {"days_until_next_due", -15}, {"balance_periods", -1}, {"is_paid_current", false}, {"is_overdue", true}};
  Json after = before;
  after["next_to_mark_period_start"] = "2026-06-01";
  after["balance_periods"] = 0;
  std::int64_t house = property("House", 1000000);
  std::int64_t other = property("Other", 500000);
  ledgers->properties[house] = PropertyFigures{"2026-01-01", std::nullopt, before, 10000.0, 10000.0};
  ledgers->properties[other] = PropertyFigures{"2026-01-01", std::nullopt, before, 10000.0, 10000.0};
  // This read and the next fill the cached summary and the cached holdings list, so the patch has
  // both to update, and the mirror file must exist before it is read.
  Json first = summary();
  get_json("/api/portfolio/holdings");
  Json mirror_before = *parse_json(*read_file(cache().mirror_path()));
  // Taken after both reads, so an increase later on could only come from the patch or the reads
  // that follow it.
  int recomputes = cache().recompute_count();

  ledgers->properties[house].rent_period = after;
  // The changed net rent is bait: if the patch recomputed the view, 99,999 would show up in place
  // of the cached 10,000.
  ledgers->properties[house].rent_monthly_net = 99999.0;  // a patch never recomputes figures
  cache().patch_rent_period_in_cache(house);
  Json patched = summary();
  EXPECT_EQ(cache().recompute_count(), recomputes);
  EXPECT_EQ(view_of(patched, house)["rent_period"], after);
  EXPECT_EQ(view_of(patched, other)["rent_period"], before);
  EXPECT_EQ(view_of(patched, house)["rent_monthly_net"], 10000.0);
  EXPECT_EQ(patched["summary"], first["summary"]);
  EXPECT_EQ(view_of(get_json("/api/portfolio/holdings"), house)["rent_period"], after);
  Json mirror = *parse_json(*read_file(cache().mirror_path()));
  // The patch rewrites the file but keeps its time stamp, so the mirror does not pass for a
  // fresher computation than it is.
  EXPECT_EQ(mirror["ts"], mirror_before["ts"]);
  EXPECT_EQ(view_of(mirror["payload"], house)["rent_period"], after);

  std::int64_t cash_id = cash("C", 1, std::nullopt);  // a write drops everything...
  cache().patch_rent_period_in_cache(house);          // ...and a patch with nothing cached does nothing
  // The create removed the mirror, and the patch must not bring it back from figures that are out
  // of date.
  EXPECT_FALSE(fs::exists(cache().mirror_path()));
  cache().patch_rent_period_in_cache(cash_id);         // not a property: ignored
  // The first full computation after the write picks up the net rent that the patch had ignored.
  EXPECT_EQ(view_of(summary(), house)["rent_monthly_net"], 99999.0);
}

}  // namespace
}  // namespace nuvra::testing
