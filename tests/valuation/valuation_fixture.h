// A test app wired to fake market data, with helpers for the portfolio endpoints.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/market_fake.h"
#include "support/test_app.h"
#include "valuation/portfolio_cache.h"

namespace nuvra::testing {

// Connects a TestApp to a MarketFake and puts the portfolio HTTP calls behind short helpers.
// market_options copies the fake's environment into the app's options, so the app starts with the
// settings the fake supplies; a data folder and a start time can be passed to run a second app on
// the same files. A test first sets prices on market, then creates holdings, then reads the views
// back through summary or get_json.
inline TestAppOptions market_options(const MarketFake& market, std::optional<std::filesystem::path> data_dir = {},
                                     std::optional<Instant> now = {}) {
  TestAppOptions options;
  options.environment = market.environment();
  options.data_dir = std::move(data_dir);
  if (now) options.now = *now;
  return options;
}

class PortfolioTest : public ::testing::Test {
 protected:
  // Must stay above test: that member's initializer reads market, and members are destroyed in
  // reverse order, so the fake outlives the app that calls it.
  MarketFake market;
  std::unique_ptr<TestApp> test = std::make_unique<TestApp>(market_options(market));

  App& app() { return test->app(); }
  PortfolioCache& cache() { return app().service<PortfolioCache>(); }

  void add_fund_master(const std::string& proj_id, const std::string& fund_class = "A") {
    Session session = app().db().session();
    auto statement = session.prepare(
        "INSERT INTO fund_master (proj_id, proj_abbr_name, fund_class_name, last_refreshed_at) VALUES (?, ?, ?, ?)");
    statement.bind(1, proj_id).bind(2, proj_id + "-ABBR").bind(3, fund_class).bind(4, "2026-05-01 00:00:00.000000");
    statement.run();
  }

  // POST /holdings; returns the new id (fails the test on any other answer).
  std::int64_t create(const Json& body) {
    // The EXPECT checks don't stop the test, so a missing reply is reported and 0 is returned as
    // the id.
    auto reply = test->post("/api/portfolio/holdings", body);
    EXPECT_TRUE(reply);
    if (!reply) return 0;
    EXPECT_EQ(reply->status, 201) << reply->body;
    return body_of(reply).value("id", std::int64_t{0});
  }

  Json get_json(const std::string& path, int expected_status = 200) {
    auto reply = test->get(path);
    EXPECT_TRUE(reply);
    if (!reply) return nullptr;
    EXPECT_EQ(reply->status, expected_status) << path << " " << reply->body;
    return body_of(reply);
  }

  Json post_json(const std::string& path, const Json& body, int expected_status = 200) {
    auto reply = test->post(path, body);
    EXPECT_TRUE(reply);
    if (!reply) return nullptr;
    EXPECT_EQ(reply->status, expected_status) << path << " " << reply->body;
    return body_of(reply);
  }

  Json summary(bool fresh = false) { return get_json(fresh ? "/api/portfolio/summary?fresh=true" : "/api/portfolio/summary"); }

  // Linear search by id; an unknown id gives a null Json, not a failure.
  static Json view_of(const Json& payload, std::int64_t id) {
    for (const auto& item : payload["holdings"]) {
      if (item["id"] == id) return item;
    }
    return nullptr;
  }

  Json holding_view(std::int64_t id) { return view_of(summary(), id); }
};

}  // namespace nuvra::testing
