// The portfolio test app with helpers for the policy, health and sector endpoints: holdings
// of every kind priced by the market fake, and the side files of the data folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "valuation/valuation_fixture.h"

namespace nuvra::testing {

// Seeds a portfolio through the app's own create call and gives the market fake the prices it
// needs, so a test can state its holdings in a few lines and then query the endpoints. The
// creation helpers return the new holding's id, which tests put in paths and look-ups. Requests
// with a chosen method go through send, which checks the status and hands back the parsed body.
// The side-file helpers work straight on the running app's data folder, past the endpoints.
class PolicyAnalyticsTest : public PortfolioTest {
 protected:
  std::int64_t cash(const std::string& symbol, double amount, const std::string& currency = "THB") {
    return create({{"asset_type", "cash"}, {"symbol", symbol}, {"display_name", symbol}, {"native_ccy", currency},
                   {"quantity", amount}, {"avg_cost_native", 1.0}});
  }
  // No quote is set for a bond, so its single unit counts at cost: a value of 100000 adds 100,000
  // baht.
  std::int64_t bond(const std::string& symbol, double value) {
    return create({{"asset_type", "thai_bond"}, {"symbol", symbol}, {"display_name", symbol}, {"quantity", 1},
                   {"avg_cost_native", value}});
  }
  std::int64_t property(const std::string& name, double value) {
    return create({{"asset_type", "real_estate"}, {"display_name", name}, {"quantity", 1}, {"avg_cost_native", value}});
  }
  // A Thai fund of `units` at NAV 10.
  std::int64_t fund(const std::string& symbol, const std::string& proj_id, double units) {
    add_fund_master(proj_id, "A");
    market.nav(proj_id, "A", 10.0);
    return create({{"asset_type", "mutual_fund"}, {"symbol", symbol}, {"display_name", symbol + " fund"},
                   {"proj_id", proj_id}, {"fund_class_name", "A"}, {"quantity", units}, {"avg_cost_native", 10.0}});
  }
  // A US share at `price` dollars, USD at 36 baht.
  std::int64_t us_share(const std::string& symbol, double quantity, double price) {
    market.quote("USDTHB=X", 36.0);
    market.quote(symbol, price);
    // The baht value is quantity × price × 36, so 5 shares at 100 dollars count as 18,000 baht.
    return create({{"asset_type", "us_equity"}, {"symbol", symbol}, {"display_name", symbol}, {"native_ccy", "USD"},
                   {"quantity", quantity}, {"avg_cost_native", price}});
  }

  Json send(const std::string& method, const std::string& path, const std::string& body, int expected_status) {
    auto reply = test->send(method, path, body, "application/json");
    EXPECT_TRUE(reply);
    // A missing reply is recorded as a failure and gives null JSON, so the test goes on without
    // dereferencing it.
    if (!reply) return nullptr;
    EXPECT_EQ(reply->status, expected_status) << method << " " << path << " " << reply->body;
    return body_of(reply);
  }
  Json put_json(const std::string& path, const Json& body, int expected_status = 200) {
    return send("PUT", path, dump_json(body), expected_status);
  }
  Json delete_json(const std::string& path, int expected_status = 200) { return send("DELETE", path, "", expected_status); }

  std::filesystem::path side_file(const std::string& name) { return app().current_data_dir() / name; }
  std::string read_side_file(const std::string& name) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(side_file(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write_side_file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(app().current_data_dir());
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // next request.
    std::ofstream(side_file(name)) << text;
  }
  int corrupt_copies(const std::string& name) {
    int count = 0;
    // The folder must exist, because directory_iterator throws otherwise.
    for (const auto& entry : std::filesystem::directory_iterator(app().current_data_dir())) {
      if (entry.path().filename().string().rfind(name + ".corrupt-", 0) == 0) ++count;
    }
    return count;
  }
};

}  // namespace nuvra::testing
