// The income calendar and the fund-distribution back-fill through the HTTP API, on fake
// market data (USD 40 baht), with totals worked out by hand. Today is 2026-05-21, so the
// 12-month horizon ends 366 days later, on 2027-05-22.
#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "core/numbers.h"
#include "property/ledger_fixture.h"
#include "store/row_mapping.h"

namespace nuvra::testing {
namespace {

// Builds portfolios on fake market data, asks for the income calendar or the distribution
// back-fill, and checks the answers, the stored rows and the requests that reached the fake
// upstream. Market replies are arranged before the request that needs them, and moving the test
// clock makes remembered answers run out. The tests on exact figures use income_portfolio, which
// leaves its holding ids in a shared map, and read events through dates_of and first_of.
// BackfillTest builds on the same set-up with one fund whose unit count changes over time.
class CalendarTest : public LedgerTest {
 protected:
  // Filled by income_portfolio under short labels. A test that skips that call, or misspells a
  // label, gets 0 from operator[] and not an error.
  std::map<std::string, std::int64_t> ids;

  // BackfillTest calls this before its own steps, so the exchange rate, fund prices and fund
  // master rows are there for its fund too.
  void SetUp() override {
    market.quote("USDTHB=X", 40.0);
    market.nav("P100", "A", 10.0);
    market.nav("P200", "A", 10.0);
    market.nav("P100", "C", 10.0);
    market.nav("P999", "A", 10.0);
    for (const char* proj_id : {"P100", "P200", "P999"}) add_fund_master(proj_id);
  }

  // Each holding stands for one rule of the calendar, and the expected totals below add them all
  // up. A changed amount or a further holding here therefore means working out the figures in
  // several tests again.
  void income_portfolio() {
    market.quote("AAPL", 200.0);
    market.quote("MSFT", 400.0);
    // Only the last two payments fall within the year before 2026-05-21; the one of 2025-04-01
    // must be left out.
    market.dividends("AAPL", {{"2025-04-01", 0.24}, {"2025-11-10", 0.25}, {"2026-02-10", 0.25}});
    // A rate but no payments, so this share can show up in the estimated block only.
    market.dividend_rate("MSFT", 3.0);
    // One value is a number and the other is text. Both rows are expected in the dividend table
    // later, so the text form has to be accepted as well.
    market.fund_dividends("P100", Json::array({
                                      Json{{"dividend_date", "2026-03-15"}, {"dividend_value", 0.5}, {"class_abbr_name", "A"}},
                                      Json{{"dividend_date", "2025-01-10"}, {"dividend_value", "0.4"}, {"class_abbr_name", "A"}},
                                  }));
    ids["fund"] = create({{"asset_type", "mutual_fund"}, {"symbol", "F1"}, {"display_name", "Fund one"},
                          {"proj_id", "P100"}, {"fund_class_name", "A"}, {"quantity", 1000}, {"avg_cost_native", 9}});
    // P200 is given no dividends, which makes this the fund that gets the "no history" marker.
    ids["quiet_fund"] = create({{"asset_type", "mutual_fund"}, {"symbol", "F2"}, {"display_name", "Fund two"},
                                {"proj_id", "P200"}, {"fund_class_name", "A"}, {"quantity", 500}, {"avg_cost_native", 9}});
    ids["aapl"] = create({{"asset_type", "us_equity"}, {"symbol", "AAPL"}, {"display_name", "Apple"},
                          {"native_ccy", "USD"}, {"quantity", 10}, {"avg_cost_native", 150}});
    ids["msft"] = create({{"asset_type", "us_equity"}, {"symbol", "MSFT"}, {"display_name", "Microsoft"},
                          {"native_ccy", "USD"}, {"quantity", 4}, {"avg_cost_native", 300}});
    // There is no first coupon date here, so the coupon dates have to be worked out backwards from
    // maturity. The savings bond below gives one and is counted forwards.
    ids["corporate"] = create({{"asset_type", "thai_bond"}, {"symbol", "CPALL27"}, {"display_name", "Corporate"},
                               {"quantity", 10}, {"avg_cost_native", 1000}, {"face_value", 1000}, {"coupon_rate", 3},
                               {"coupon_frequency", 2}, {"bond_type", "corporate"}, {"maturity_date", "2027-08-31"}});
    ids["savings"] = create({{"asset_type", "thai_bond"}, {"symbol", "SB26"}, {"display_name", "Savings bond"},
                             {"quantity", 10}, {"avg_cost_native", 1000}, {"face_value", 1000}, {"coupon_rate", 3},
                             {"coupon_frequency", 2}, {"bond_type", "savings"}, {"first_coupon_date", "2025-12-01"},
                             {"maturity_date", "2026-12-01"}});
    // The expected totals hold nothing for this account: the estimate is 480 for MSFT plus 156,000
    // of rent, in spite of the interest rate given here.
    ids["cash"] = create({{"asset_type", "cash"}, {"symbol", "KBANK"}, {"display_name", "Savings"},
                          {"quantity", 50000}, {"avg_cost_native", 1}, {"interest_rate_pct", 1.5}});
    ids["condo"] = property("Condo");
    lease(ids["condo"], "2026-01-01");  // 15,000 a month
    post_json("/api/portfolio/expenses", {{"name", "fees"}, {"amount", 2000}, {"linked_type", "holding"}, {"linked_id", ids["condo"]}});
    ids["house"] = property("House");
    lease(ids["house"], "2026-01-01");
    // Costs of 16,000 against 15,000 of rent would leave -1,000 a month. The house must then give
    // no event at all, not a negative one.
    post_json("/api/portfolio/expenses", {{"name", "loan"}, {"amount", 16000}, {"linked_type", "holding"}, {"linked_id", ids["house"]}});
  }

  Json calendar(int months = 12) { return get_json(fmt::format("/api/portfolio/income/calendar?months={}", months)); }

  // Keeps the order of the answer, so comparing with a sorted list also checks that the events
  // come in date order.
  static std::vector<std::string> dates_of(const Json& events, const std::string& type, std::int64_t holding_id) {
    std::vector<std::string> dates;
    for (const auto& event : events) {
      if (event["type"] == type && event["holding_id"] == holding_id) dates.push_back(event["date"]);
    }
    return dates;
  }
  // Gives a Json null when nothing matches; reading a number from its fields then throws, which
  // fails the test.
  static Json first_of(const Json& events, const std::string& type, std::int64_t holding_id) {
    for (const auto& event : events) {
      if (event["type"] == type && event["holding_id"] == holding_id) return event;
    }
    return nullptr;
  }
};

TEST_F(CalendarTest, ActualAndEstimatedBlocksMatchTheHandWorkedFigures) {
  income_portfolio();
  Json answer = calendar();
  EXPECT_EQ(answer["horizon_months"], 12);
  // The horizon ends in these tests fit 30.5 days a month with the fraction dropped: 366 days for
  // 12 months, 732 for 24 and 30 for one.
  EXPECT_EQ(answer["horizon_end"], "2027-05-22");
  const Json& actual = answer["actual"];
  const Json& estimated = answer["estimated"];

  // Fund: 0.50 × 1,000 units on 2026-03-15 (the 2025 payment is outside the year).
  EXPECT_EQ(dates_of(actual["events"], "mf_dividend", ids["fund"]), (std::vector<std::string>{"2026-03-15"}));
  Json fund = first_of(actual["events"], "mf_dividend", ids["fund"]);
  EXPECT_DOUBLE_EQ(fund["amount_thb"].get<double>(), 500.0);
  EXPECT_EQ(fund["note"], "SEC dividend-history (paid)");
  EXPECT_EQ(fund["actual"], true);
  // AAPL: two payments of 0.25 × 10 in the year = USD 2.50 = 100 baht each; no estimate.
  EXPECT_EQ(dates_of(actual["events"], "equity_dividend", ids["aapl"]),
            (std::vector<std::string>{"2025-11-10", "2026-02-10"}));
  Json aapl = first_of(actual["events"], "equity_dividend", ids["aapl"]);
  EXPECT_DOUBLE_EQ(aapl["amount_native"].get<double>(), 2.5);
  EXPECT_EQ(aapl["ccy"], "USD");
  EXPECT_DOUBLE_EQ(aapl["amount_thb"].get<double>(), 100.0);
  // The two blocks are added up in total_income_thb, so an estimate beside real payments would
  // count the same income twice.
  EXPECT_TRUE(dates_of(estimated["events"], "dividend_estimate", ids["aapl"]).empty());
  // MSFT paid nothing: a quarter of 3.00 × 4 shares = USD 3 = 120 baht, four times.
  EXPECT_EQ(dates_of(estimated["events"], "dividend_estimate", ids["msft"]),
            (std::vector<std::string>{"2026-08-19", "2026-11-17", "2027-02-15", "2027-05-16"}));
  // The four dates are 90 days apart, counted from today: days 90, 180, 270 and 360. Day 450 would
  // be past the horizon of 366 days.
  EXPECT_DOUBLE_EQ(first_of(estimated["events"], "dividend_estimate", ids["msft"])["amount_thb"].get<double>(), 120.0);
  // Corporate bond: 1,000 × 3 % ÷ 2 less 15 % = 12.75 × 10 = 127.50; dates step back from
  // 2027-08-31 and keep the 28th after February.
  EXPECT_EQ(dates_of(actual["events"], "coupon", ids["corporate"]),
            (std::vector<std::string>{"2026-08-28", "2027-02-28"}));
  Json coupon = first_of(actual["events"], "coupon", ids["corporate"]);
  EXPECT_DOUBLE_EQ(coupon["amount_thb"].get<double>(), 127.5);
  EXPECT_EQ(coupon["note"], "from prospectus (contractual) · 3.00% × 1000 / 2x · WHT 15%");
  // Savings bond: no withholding, 150 a coupon forward from its first date, principal at maturity.
  EXPECT_EQ(dates_of(actual["events"], "coupon", ids["savings"]),
            (std::vector<std::string>{"2026-06-01", "2026-12-01"}));
  EXPECT_DOUBLE_EQ(first_of(actual["events"], "coupon", ids["savings"])["amount_thb"].get<double>(), 150.0);
  EXPECT_EQ(first_of(actual["events"], "coupon", ids["savings"])["note"], "from prospectus (contractual) · 3.00% × 1000 / 2x");
  // The corporate bond matures on 2027-08-31, after the horizon, so this is the one principal
  // among the events.
  Json principal = first_of(actual["events"], "principal", ids["savings"]);
  EXPECT_EQ(principal["date"], "2026-12-01");
  EXPECT_DOUBLE_EQ(principal["amount_thb"].get<double>(), 10000.0);
  EXPECT_FALSE(principal.contains("note"));
  // Rent: 15,000 less 2,000 on the 1st of each month from June 2026 to May 2027; the house
  // whose costs exceed its rent has none.
  auto rents = dates_of(estimated["events"], "rental_income", ids["condo"]);
  // An assertion that stops the test, because front() and back() below must not be called on an
  // empty list.
  ASSERT_EQ(rents.size(), 12u);
  EXPECT_EQ(rents.front(), "2026-06-01");
  // The next rent, on 2027-06-01, is past the horizon end of 2027-05-22.
  EXPECT_EQ(rents.back(), "2027-05-01");
  EXPECT_DOUBLE_EQ(first_of(estimated["events"], "rental_income", ids["condo"])["amount_thb"].get<double>(), 13000.0);
  EXPECT_TRUE(dates_of(estimated["events"], "rental_income", ids["house"]).empty());

  // Totals: actual 500 + 200 + 255 + 300 = 1,255 (principal outside); estimated 480 + 156,000.
  EXPECT_DOUBLE_EQ(actual["total_thb"].get<double>(), 1255.0);
  EXPECT_DOUBLE_EQ(actual["monthly_avg_thb"].get<double>(), round_to(1255.0 / 12.0, 2));
  EXPECT_DOUBLE_EQ(actual["principal_repayment_thb"].get<double>(), 10000.0);
  // The split by source does list the principal, so its values add up to 11,255 and not to
  // total_thb. The coupons are 255 from the corporate bond and 300 from the savings bond.
  EXPECT_EQ(actual["by_source"], (Json{{"coupon", 555.0}, {"equity_dividend", 200.0}, {"mf_dividend", 500.0},
                                       {"principal", 10000.0}}));
  // One fund payment, two from AAPL and two coupons from each bond make seven; the savings bond's
  // principal is the eighth.
  EXPECT_EQ(actual["event_count"], 7);
  EXPECT_EQ(actual["event_count_with_principal"], 8);
  EXPECT_DOUBLE_EQ(estimated["total_thb"].get<double>(), 156480.0);
  // Four estimated MSFT dividends and twelve rents.
  EXPECT_EQ(estimated["event_count"], 16);
  EXPECT_DOUBLE_EQ(answer["total_income_thb"].get<double>(), 157735.0);
  // 104.58 from the actual block plus 13,040 from the estimates, 13,144.58 in all.
  EXPECT_DOUBLE_EQ(answer["monthly_avg_thb"].get<double>(), round_to(1255.0 / 12.0 + 156480.0 / 12.0, 2));
  EXPECT_EQ(estimated["note"], "ประมาณ — cash interest @ default + items ที่ไม่มี actual");

  // Buckets: the actual months in date order (the principal's December counts only its coupon).
  std::vector<std::string> months;
  for (const auto& bucket : actual["by_month"]) months.push_back(bucket["month"]);
  EXPECT_EQ(months, (std::vector<std::string>{"2025-11", "2026-02", "2026-03", "2026-06", "2026-08", "2026-12",
                                              "2027-02"}));
  EXPECT_EQ(actual["by_month"][5], (Json{{"month", "2026-12"}, {"total_thb", 150.0}, {"events", 1}}));
  // Months are not merged across the blocks: June 2026 has a coupon in one and a rent in the other
  // and keeps a bucket for each.
  EXPECT_EQ(answer["by_month"].size(), actual["by_month"].size() + estimated["by_month"].size());
  EXPECT_EQ(answer["events"].size(), 8u + 16u);
  EXPECT_EQ(answer["events"][0]["date"], "2025-11-10");
}

TEST_F(CalendarTest, LongerHorizonReachesMaturityAndStillAveragesOverTwelveMonths) {
  income_portfolio();
  Json answer = calendar(24);
  EXPECT_EQ(answer["horizon_end"], "2028-05-22");
  // The last coupon falls on the maturity date itself and keeps the 31st; the steps back from it
  // land on the 28th.
  EXPECT_EQ(dates_of(answer["actual"]["events"], "coupon", ids["corporate"]),
            (std::vector<std::string>{"2026-08-28", "2027-02-28", "2027-08-31"}));
  Json principal = first_of(answer["actual"]["events"], "principal", ids["corporate"]);
  EXPECT_EQ(principal["date"], "2027-08-31");
  EXPECT_DOUBLE_EQ(principal["amount_thb"].get<double>(), 10000.0);
  EXPECT_EQ(dates_of(answer["estimated"]["events"], "rental_income", ids["condo"]).size(), 24u);
  double actual_total = answer["actual"]["total_thb"].get<double>();
  // The divisor stays 12 although the horizon is 24 months. One more corporate coupon lifts the
  // total from 1,255 to 1,382.50, which gives 115.21 a month.
  EXPECT_DOUBLE_EQ(answer["actual"]["monthly_avg_thb"].get<double>(), round_to(actual_total / 12.0, 2));
  // One month: no coupon yet, the June rent and the first coupon of the savings bond only.
  Json one = calendar(1);
  EXPECT_EQ(one["horizon_end"], "2026-06-20");
  EXPECT_EQ(dates_of(one["estimated"]["events"], "rental_income", ids["condo"]), (std::vector<std::string>{"2026-06-01"}));
  // The first estimated dividend is 90 days away, well past the 30 days of this horizon.
  EXPECT_TRUE(dates_of(one["estimated"]["events"], "dividend_estimate", ids["msft"]).empty());
}

// Covers a value just under the range, one just over it, a negative one and text that is no
// number. All get the same status.
TEST_F(CalendarTest, MonthsOutsideOneToOneHundredTwentyAreRefused) {
  for (const char* months : {"0", "121", "-3", "x"}) {
    auto reply = test->get(std::string("/api/portfolio/income/calendar?months=") + months);
    // Stops here when there is no reply, since the next line reads through it.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 422) << months;
  }
  get_json("/api/portfolio/income/calendar?months=120");
}

TEST_F(CalendarTest, FundWithoutHistoryIsMarkedAndNotAskedAgainForNinetyDays) {
  income_portfolio();
  calendar();
  // Counts over the whole request log, which this test does not clear, so the expected numbers are
  // running totals and not requests per build.
  auto asks = [&] {
    int count = 0;
    for (const auto& request : market.upstream().requests()) {
      if (request.path == MarketFake::DIVIDEND_PATH && request.params.count("proj_id") &&
          request.params.find("proj_id")->second == "P200") {
        ++count;
      }
    }
    return count;
  };
  EXPECT_EQ(asks(), 1);
  // The marker is a row for the fund with no date and a value of 0, which tells "asked, nothing
  // paid" apart from "not asked yet".
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM dividend_cache WHERE proj_id = 'P200' AND dividend_date IS NULL "
                  "AND dividend_value = 0"),
            1);
  // Past the provider's own day of caching, the marker alone keeps the fund from being asked.
  test->clock().advance(std::chrono::hours(24 * 30));
  calendar();
  EXPECT_EQ(asks(), 1);
  // 30 and 61 days make 91, one day past the ninety for which the marker holds.
  test->clock().advance(std::chrono::hours(24 * 61));
  calendar();
  EXPECT_EQ(asks(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM dividend_cache WHERE proj_id = 'P200'"), 1);  // refreshed, not added
  // The paid fund's rows were stored once, whatever the number of builds.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM dividend_cache WHERE proj_id = 'P100'"), 2);
}

// A marker written after an error would keep the fund from being asked for ninety days and hide
// any dividends it has paid. The table must therefore stay empty when the request fails.
TEST_F(CalendarTest, FailedFundLookupStoresNoMarker) {
  market.fund_dividends_status("P200", 500);
  create({{"asset_type", "mutual_fund"}, {"symbol", "F2"}, {"display_name", "Fund two"}, {"proj_id", "P200"},
          {"fund_class_name", "A"}, {"quantity", 500}, {"avg_cost_native", 9}});
  Json answer = calendar();
  EXPECT_TRUE(answer["actual"]["events"].empty());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM dividend_cache"), 0);
}

TEST_F(CalendarTest, PaidDividendsAndRatesAreKeptForFifteenMinutes) {
  income_portfolio();
  calendar();
  // Prices are asked for on the same chart path as dividends, so this number is compared with
  // later ones and not with a fixed count. The rate has a path of its own and can be counted
  // exactly.
  int aapl_asks = market.upstream().count(MarketFake::chart_path("AAPL"));
  int msft_summary = market.upstream().count(MarketFake::quote_summary_path("MSFT"));
  EXPECT_EQ(msft_summary, 1);
  calendar();
  EXPECT_EQ(market.upstream().count(MarketFake::chart_path("AAPL")), aapl_asks);
  EXPECT_EQ(market.upstream().count(MarketFake::quote_summary_path("MSFT")), 1);
  test->clock().advance(std::chrono::minutes(16));
  calendar();
  EXPECT_GT(market.upstream().count(MarketFake::chart_path("AAPL")), aapl_asks);
  EXPECT_EQ(market.upstream().count(MarketFake::quote_summary_path("MSFT")), 2);
}

// A share with nothing to show, or whose look-up failed, is asked again only once the
// minute has passed; the answers in between are the same.
TEST_F(CalendarTest, EmptyAnswersAndFailuresAreRememberedForOneMinute) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> arrange;
    // Picks the kind of request that asks() counts for the case, as the dividends and the rate of
    // a share are looked up separately.
    bool counts_rate_requests;  // else the dividend requests
  };
  const std::vector<Case> cases = {
      {"no dividends paid", [&](const std::string& ticker) { market.dividend_rate(ticker, 2.0); }, false},
      {"dividend request fails",
       [&](const std::string& ticker) {
         market.quote_status(ticker, 500);
         market.dividend_rate(ticker, 2.0);
       },
       false},
      {"no dividend rate", [&](const std::string& ticker) { market.dividend_rate(ticker, std::nullopt); }, true},
      {"rate request fails", [&](const std::string& ticker) { market.quote_summary_status(ticker, 500); }, true},
  };
  // Every case gets a ticker of its own, so nothing remembered for an earlier case can answer for
  // it. The earlier holdings stay in the portfolio, but asks() looks at the current ticker alone.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ticker = fmt::format("NOPAY{}", index++);
    market.quote(ticker, 20.0);
    // Arranged after the price, so that for the failing chart request the error is the later
    // setting and takes effect.
    c.arrange(ticker);
    create({{"asset_type", "us_equity"}, {"symbol", ticker}, {"display_name", "No pay"}, {"native_ccy", "USD"},
            {"quantity", 5}, {"avg_cost_native", 20}});
    auto asks = [&] {
      int count = 0;
      for (const auto& request : market.upstream().requests()) {
        if (c.counts_rate_requests) {
          count += request.path == MarketFake::quote_summary_path(ticker);
        } else {
          // The chart path also serves prices; the events parameter tells the dividend requests
          // apart.
          auto events = request.params.find("events");
          count += request.path == MarketFake::chart_path(ticker) && events != request.params.end() &&
                   events->second == "div";
        }
      }
      return count;
    };
    // The clock also moves by the price throttle's waits, a second or two here.
    Json first = calendar();
    EXPECT_EQ(asks(), 1);
    get_json("/api/portfolio/summary?fresh=true");  // the summary's own build asks nothing either
    test->clock().advance(std::chrono::seconds(45));
    EXPECT_EQ(calendar(), first);
    EXPECT_EQ(asks(), 1);
    // 45 and 16 seconds make 61, just past the minute, so the share is asked for once more.
    test->clock().advance(std::chrono::seconds(16));
    calendar();
    EXPECT_EQ(asks(), 2);
  }
}

// Builds at the same time ask for each ticker once, and one build asks for several
// tickers at once, never more than eight.
TEST_F(CalendarTest, ConcurrentBuildsShareEachShareLookUp) {
  std::atomic<int> in_flight{0}, most_in_flight{0};
  std::vector<std::string> tickers;
  // Twelve tickers are more than the limit of eight, so a build without that limit could be caught
  // by the peak count.
  for (int i = 0; i < 12; ++i) tickers.push_back(fmt::format("SLOW{}", i));
  for (const auto& ticker : tickers) {
    market.dividend_rate(ticker, 1.0);
    // Replaces the whole chart answer of the ticker, so the handler has to serve price requests as
    // well. Only dividend requests are counted and slowed down.
    market.upstream().on("GET", MarketFake::chart_path(ticker), [&](const httplib::Request& request, httplib::Response& response) {
      bool dividends = request.get_param_value("events") == "div";
      if (dividends) {
        int now = ++in_flight;
        // Raises the highest count without a lock. When another thread gets in first, the failed
        // exchange loads its value into seen: with now at 5 and 6 already stored, the loop ends
        // and the 6 stays.
        for (int seen = most_in_flight.load(); now > seen && !most_in_flight.compare_exchange_weak(seen, now);) {
        }
        // Holds the request open long enough for others to overlap it; with instant replies the
        // peak could stay at 1 even when requests are sent in parallel.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        --in_flight;
      }
      // A price but no dividend events, so every share falls back on its rate and gets four
      // estimated payments.
      Json result = {{"meta", {{"regularMarketPrice", 30.0}, {"chartPreviousClose", 30.0}, {"gmtoffset", 0}}},
                     {"timestamp", Json::array()},
                     {"indicators", {{"quote", Json::array({Json{{"close", Json::array()}}})}}}};
      response.set_content(dump_json(Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}}),
                           "application/json");
    });
    create({{"asset_type", "us_equity"}, {"symbol", ticker}, {"display_name", ticker}, {"native_ccy", "USD"},
            {"quantity", 3}, {"avg_cost_native", 20}});
  }
  // Warm views; the summary's empty dividend answers then run out.
  summary();
  test->clock().advance(std::chrono::seconds(61));
  // Drops the requests made while warming up, so the counts below belong to the two builds alone.
  market.upstream().clear_requests();
  auto build = [&] { return body_of(test->get("/api/portfolio/income/calendar")); };
  // The launch policy forces a thread for each build. Without it both could be deferred and run
  // one after the other inside get().
  auto one = std::async(std::launch::async, build);
  auto two = std::async(std::launch::async, build);
  Json first = one.get();
  EXPECT_EQ(two.get(), first);
  for (const auto& ticker : tickers) {
    // Price requests would count here too, so a total of 1 relies on the views warmed above as
    // well as on the two builds sharing one look-up.
    EXPECT_EQ(market.upstream().count(MarketFake::chart_path(ticker)), 1) << ticker;
    EXPECT_EQ(market.upstream().count(MarketFake::quote_summary_path(ticker)), 1) << ticker;
  }
  EXPECT_GT(most_in_flight.load(), 1);
  EXPECT_LE(most_in_flight.load(), 16);  // two builds of at most eight each
  EXPECT_EQ(first["estimated"]["event_count"], 12 * 4);
  // One build alone asks no more than eight at once.
  test->clock().advance(std::chrono::minutes(16));
  // The two builds together may have reached up to 16, so the peak starts again from 0 before one
  // build is held to eight.
  most_in_flight = 0;
  build();
  EXPECT_GT(most_in_flight.load(), 1);
  EXPECT_LE(most_in_flight.load(), 8);
}

// Funds new to the dividend table are asked for several at once too; each is stored once.
TEST_F(CalendarTest, NewFundHistoriesAreAskedSeveralAtOnce) {
  std::atomic<int> in_flight{0}, most_in_flight{0};
  // Gives the same payment whatever fund is asked for, so the twelve funds differ only in their
  // ids.
  market.upstream().on("GET", MarketFake::DIVIDEND_PATH, [&](const httplib::Request&, httplib::Response& response) {
    int now = ++in_flight;
    for (int seen = most_in_flight.load(); now > seen && !most_in_flight.compare_exchange_weak(seen, now);) {
    }
    // Keeps the requests overlapping, as the peak count needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --in_flight;
    Json item = {{"dividend_date", "2026-03-15"}, {"dividend_value", 0.5}, {"class_abbr_name", "A"}};
    response.set_content(dump_json(Json{{"items", Json::array({item})}}), "application/json");
  });
  std::vector<std::string> funds;
  for (int i = 0; i < 12; ++i) {
    funds.push_back(fmt::format("Q{}", i));
    add_fund_master(funds.back());
    market.nav(funds.back(), "A", 10.0);
    create({{"asset_type", "mutual_fund"}, {"symbol", funds.back()}, {"display_name", funds.back()},
            {"proj_id", funds.back()}, {"fund_class_name", "A"}, {"quantity", 100}, {"avg_cost_native", 9}});
  }
  Json answer = calendar();
  EXPECT_EQ(answer["actual"]["event_count"], 12);
  // 100 units at 0.50 give 50 baht a fund, 600 in all.
  EXPECT_DOUBLE_EQ(answer["actual"]["total_thb"].get<double>(), 12 * 50.0);
  EXPECT_GT(most_in_flight.load(), 1);
  EXPECT_LE(most_in_flight.load(), 8);
  EXPECT_EQ(market.upstream().count(MarketFake::DIVIDEND_PATH), 12);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM dividend_cache"), 12);
  test->clock().advance(std::chrono::hours(2));  // past the provider's own cache of the answers
  // The stored rows now give the same block, with no further request to the provider.
  EXPECT_EQ(calendar()["actual"], answer["actual"]);
  EXPECT_EQ(market.upstream().count(MarketFake::DIVIDEND_PATH), 12);
}

TEST_F(CalendarTest, SummaryYieldsAndIncomeCardsComeFromTheActualBlock) {
  income_portfolio();
  Json summary_json = summary(true)["summary"];
  // Fund bucket: 1,000 × 10 + 500 × 10 = 15,000 baht; 500 baht paid -> 3.33 %.
  const Json& fund = summary_json["by_asset_type"]["mutual_fund"];
  EXPECT_DOUBLE_EQ(fund["yield_annual_thb"].get<double>(), 500.0);
  EXPECT_DOUBLE_EQ(fund["yield_pct"].get<double>(), 3.33);
  // AAPL's two payments alone. The 480 baht estimated for MSFT must not enter the yield of the
  // bucket.
  EXPECT_DOUBLE_EQ(summary_json["by_asset_type"]["us_equity"]["yield_annual_thb"].get<double>(), 200.0);
  // Remembers that the card was seen, since the check inside the loop would be passed over in
  // silence if the card were missing.
  bool coupon_card = false;
  for (const auto& card : summary_json["income_sources"]) {
    if (card["key"] == "bond_coupon") {
      coupon_card = true;
      // 255 and 300 baht of coupons; the 10,000 of repaid principal is no income and stays out.
      EXPECT_EQ(card["annual_thb"], 555);
    }
  }
  EXPECT_TRUE(coupon_card) << dump_json(summary_json["income_sources"]);
  // The summary asks for no estimate.
  EXPECT_EQ(market.upstream().count(MarketFake::quote_summary_path("MSFT")), 0);
}

class BackfillTest : public CalendarTest {
 protected:
  std::int64_t fund_id = 0;

  void SetUp() override {
    CalendarTest::SetUp();
    // Besides two payments that should be added, the history has one of another class, one from
    // before the first purchase and one with an unreadable date.
    market.fund_dividends("P100", Json::array({
                                      Json{{"dividend_date", "2025-06-30"}, {"dividend_value", 0.4}, {"class_abbr_name", "A"}},
                                      Json{{"dividend_date", "2025-12-30"}, {"dividend_value", 0.5}, {"class_abbr_name", "A"}},
                                      Json{{"dividend_date", "2025-12-30"}, {"dividend_value", 0.9}, {"class_abbr_name", "B"}},
                                      Json{{"dividend_date", "2024-12-30"}, {"dividend_value", 0.3}, {"class_abbr_name", "A"}},
                                      Json{{"dividend_date", "bad"}, {"dividend_value", 0.3}, {"class_abbr_name", "A"}},
                                  }));
    // Created with no units, so the holding's unit count comes from the transactions that follow.
    // The id must be set before holding_path is used.
    fund_id = create({{"asset_type", "mutual_fund"}, {"symbol", "F1"}, {"display_name", "Fund one"}, {"proj_id", "P100"},
                      {"fund_class_name", "A"}, {"quantity", 0}, {"avg_cost_native", 0}});
    // 1,000 bought in March 2025, 400 sold in September, 100 added by adjustment in November.
    post_json(holding_path("buy"), {{"order_date", "2025-03-01"}, {"units", 1000}, {"amount_native", 10000}, {"nav_used", 10}});
    post_json(holding_path("sell"), {{"order_date", "2025-09-01"}, {"units", 400}, {"amount_native", 4000}, {"nav_used", 10}});
    // The adjustment is stored directly as a row and not posted. It has to count in the replay
    // just like the buy and the sell.
    Session session = app().db().session();
    Transaction adjust;
    adjust.holding_id = fund_id;
    adjust.type = "adjust";
    adjust.order_date = *parse_iso_date("2025-11-01");
    adjust.units = 100;
    insert_row(session, adjust, app().clock());
  }

  std::string holding_path(const std::string& kind) {
    return "/api/portfolio/holdings/" + std::to_string(fund_id) + "/" + kind;
  }

  // Reads the rows back from the database and not from the reply, oldest first, and checks on the
  // way that each is settled.
  std::vector<std::pair<std::string, double>> dividends() {
    Session session = app().db().session();
    std::vector<std::pair<std::string, double>> rows;
    for (const auto& row : select_rows<Transaction>(session, "WHERE type = 'dividend' ORDER BY order_date")) {
      rows.push_back({iso_date(row.order_date), *row.amount_native});
      EXPECT_EQ(row.state, "settled");
    }
    return rows;
  }
};

TEST_F(BackfillTest, ReplaysUnitsKeepsItsClassAndSkipsPaymentsBeforeTheFirstPurchase) {
  Json result = post_json("/api/portfolio/distributions/backfill/" + std::to_string(fund_id), Json::object());
  // Two rows are added and one is skipped as too early. The fourth is the one with the bad date,
  // which is seen but counted under neither.
  EXPECT_EQ(result["events_seen"], 4);  // class A rows only
  EXPECT_EQ(result["events_added"], 2);
  EXPECT_EQ(result["skipped_dup"], 0);
  // The payment of 2024-12-30, before the purchase of 2025-03-01.
  EXPECT_EQ(result["skipped_pre_buy"], 1);
  EXPECT_EQ(result["class"], "A");
  // 1,000 units × 0.40 in June; (1,000 − 400 + 100) × 0.50 in December.
  EXPECT_EQ(dividends(), (std::vector<std::pair<std::string, double>>{{"2025-06-30", 400.0}, {"2025-12-30", 350.0}}));
  Session session = app().db().session();
  auto rows = select_rows<Transaction>(session, "WHERE type = 'dividend' ORDER BY order_date");
  EXPECT_EQ(rows[1].notes.value_or(""), "SEC backfill · 0.5000/unit × 700.0000 units");
  // The row's price field holds the dividend per unit, not the fund's price of 10.
  EXPECT_EQ(rows[1].nav_used.value_or(0), 0.5);
  EXPECT_EQ(iso_date(*rows[1].effective_date), "2025-12-30");
  // 400 from June and 350 from December, so the added rows also reach the holding's own view.
  EXPECT_DOUBLE_EQ(holding_view(fund_id)["cumulative_distributions_native"].get<double>(), 750.0);
}

TEST_F(BackfillTest, SecondRunAndTwoRunsAtOnceAddNothingNew) {
  std::vector<std::future<Json>> runs;
  for (int i = 0; i < 2; ++i) {
    runs.push_back(std::async(std::launch::async, [this] {
      return body_of(test->post("/api/portfolio/distributions/backfill", Json::object()));
    }));
  }
  std::int64_t added = 0;
  // Which of the two runs adds the rows is open, and they may share them; only the sum is fixed.
  for (auto& run : runs) added += run.get()["total_added"].get<std::int64_t>();
  EXPECT_EQ(added, 2);
  EXPECT_EQ(dividends().size(), 2u);
  Json again = post_json("/api/portfolio/distributions/backfill", Json::object());
  EXPECT_EQ(again["total_added"], 0);
  // Both payments are now recognised as present, so a repeat counts them as duplicates and adds
  // none.
  EXPECT_EQ(again["holdings"][0]["skipped_dup"], 2);
}

TEST_F(BackfillTest, ClassFilterOtherHoldingsAndMissingHoldings) {
  std::int64_t other_class = create({{"asset_type", "mutual_fund"}, {"symbol", "F1C"}, {"display_name", "Fund C"},
                                     {"proj_id", "P100"}, {"fund_class_name", "C"}, {"quantity", 5}, {"avg_cost_native", 9}});
  std::int64_t cash = create({{"asset_type", "cash"}, {"symbol", "KBANK"}, {"display_name", "Savings"},
                              {"quantity", 100}, {"avg_cost_native", 1}});
  // P100 has payments for classes A and B but none for C. This gives a note and not an error, and
  // the other classes' rows must not be used instead.
  Json none = post_json("/api/portfolio/distributions/backfill/" + std::to_string(other_class), Json::object());
  EXPECT_EQ(none, (Json{{"holding_id", other_class}, {"symbol", "F1C"}, {"events_added", 0}, {"events_seen", 0},
                        {"note", "no SEC records for class"}}));
  Json skipped = post_json("/api/portfolio/distributions/backfill/" + std::to_string(cash), Json::object());
  EXPECT_EQ(skipped, (Json{{"holding_id", cash}, {"events_added", 0}, {"skipped", "not MF"}}));
  // Run before the failing fund below is created, which is why two holdings are expected.
  Json all = post_json("/api/portfolio/distributions/backfill", Json::object());
  EXPECT_EQ(all["holdings"].size(), 2u);  // the two funds, not the cash
  auto reply = test->post("/api/portfolio/distributions/backfill/9999", Json::object());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(body_of(reply)["detail"], "holding 9999 not found");
  market.fund_dividends_status("P999", 503);
  std::int64_t failing = create({{"asset_type", "mutual_fund"}, {"symbol", "F9"}, {"display_name", "Fund nine"},
                                 {"proj_id", "P999"}, {"fund_class_name", "A"}, {"quantity", 5}, {"avg_cost_native", 9}});
  Json failed = post_json("/api/portfolio/distributions/backfill/" + std::to_string(failing), Json::object());
  // A failed fetch is reported in an error field that carries the provider's status.
  EXPECT_EQ(failed["error"], "SEC fetch failed: SEC HTTP 503");
}

}  // namespace
}  // namespace nuvra::testing
