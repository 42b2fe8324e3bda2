// A test app on fake market data with helpers that write snapshot rows straight into its
// database and serve daily closes for a ticker.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "support/market_fake.h"
#include "support/test_app.h"
#include "valuation/valuation_fixture.h"

namespace nuvra::testing {

// The test app's today (2026-05-21 in Bangkok) moved by `days`.
inline std::string day_from_today(int days) {
  return iso_date(add_days(CivilDate(date::year{2026}, date::May, date::day{21}), days));
}

class HistoryTest : public PortfolioTest {
 protected:
  void add_snapshot(const std::string& day, double total_mv_thb, double flow = 0.0) {
    Session session = app().db().session();
    auto statement = session.prepare(
        "INSERT INTO portfolio_snapshot (snapshot_date, total_mv_thb, total_cost_thb, cash_thb, bond_thb, equity_thb, "
        "gold_thb, mf_thb, real_estate_thb, holdings_count, net_external_flow_thb, created_at) "
        "VALUES (?, ?, 0, 0, 0, 0, 0, 0, 0, 1, ?, '2026-05-21 00:00:00.000000')");
    statement.bind(1, day).bind(2, total_mv_thb).bind(3, flow);
    statement.run();
  }

  // Points {offset in days from the first date, value, flow}.
  struct Point {
    int day;
    double value;
    double flow = 0.0;
  };
  void add_series(const std::string& first_day, const std::vector<Point>& points) {
    CivilDate first = *parse_iso_date(first_day);
    for (const auto& point : points) add_snapshot(iso_date(add_days(first, point.day)), point.value, point.flow);
  }

  // Serves `ticker`'s chart with the given adjusted closes (the traded closes are twice as
  // high, so a reader of the wrong series gets other figures).
  void serve_closes(const std::string& ticker, const std::vector<std::pair<std::string, double>>& closes) {
    Json stamps = Json::array(), adjusted = Json::array(), traded = Json::array();
    for (const auto& [day, close] : closes) {
      auto seconds = date::sys_days(*parse_iso_date(day)).time_since_epoch() + std::chrono::hours(13) +
                     std::chrono::minutes(30);
      stamps.push_back(std::chrono::duration_cast<std::chrono::seconds>(seconds).count());
      adjusted.push_back(close);
      traded.push_back(close * 2);
    }
    Json result = {{"meta", {{"symbol", ticker}, {"gmtoffset", -14400}}},
                   {"timestamp", stamps},
                   {"indicators", {{"quote", Json::array({{{"close", traded}}})},
                                   {"adjclose", Json::array({{{"adjclose", adjusted}}})}}}};
    market.upstream().json(MarketFake::chart_path(ticker), Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}});
  }

  int chart_requests(const std::string& ticker) { return market.upstream().count(MarketFake::chart_path(ticker)); }
};

}  // namespace nuvra::testing
