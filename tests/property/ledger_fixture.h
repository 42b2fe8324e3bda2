// The portfolio test app with helpers for the property and side-ledger endpoints.
#pragma once

#include <string>

#include "valuation/valuation_fixture.h"

namespace nuvra::testing {

// Base class of the lease and expense tests. The helpers go through the HTTP API except for
// set_today, which moves the test clock, and count, which reads the database.
class LedgerTest : public PortfolioTest {
 protected:
  // Noon in Bangkok on that day.
  void set_today(const std::string& day) {
    auto parsed = parse_iso_date(day);
    // The assertion leaves this function but not the calling test, which would carry on with the
    // old date.
    ASSERT_TRUE(parsed) << day;
    // 05:00 UTC is 12:00 in Bangkok, so the day is the same in both zones.
    test->clock().set(date::sys_days{*parsed} + std::chrono::hours(5));
  }

  // With a quantity of 1 the average cost is also the total cost of the property.
  std::int64_t property(const std::string& name, double value = 3000000) {
    return create({{"asset_type", "real_estate"}, {"display_name", name}, {"quantity", 1}, {"avg_cost_native", value}});
  }

  // A null body is sent as an empty string, not as the text "null". A wrong status is reported
  // without ending the test, and a missing reply gives a null Json.
  Json send(const std::string& method, const std::string& path, const Json& body, int expected_status) {
    auto reply = test->send(method, path, body.is_null() ? "" : dump_json(body), "application/json");
    EXPECT_TRUE(reply);
    if (!reply) return nullptr;
    EXPECT_EQ(reply->status, expected_status) << method << " " << path << " " << reply->body;
    return body_of(reply);
  }

  Json patch_json(const std::string& path, const Json& body, int expected_status = 200) {
    return send("PATCH", path, body, expected_status);
  }
  Json put_json(const std::string& path, const Json& body, int expected_status = 200) {
    return send("PUT", path, body, expected_status);
  }
  Json delete_json(const std::string& path, int expected_status = 200) { return send("DELETE", path, nullptr, expected_status); }

  static std::string lease_path(std::int64_t id, const std::string& tail = "") {
    return "/api/portfolio/lease-contracts/" + std::to_string(id) + tail;
  }

  // Keys in extra are written last, so they replace the default rent of 15,000 or add fields.
  // Returns the new contract's id.
  std::int64_t lease(std::int64_t holding_id, const std::string& start, Json extra = Json::object()) {
    Json body = {{"holding_id", holding_id}, {"start_date", start}, {"rent_monthly", 15000}};
    for (auto& [key, value] : extra.items()) body[key] = value;
    return post_json("/api/portfolio/lease-contracts", body)["id"].get<std::int64_t>();
  }

  // An empty body pays the next period with its default values.
  Json pay(std::int64_t lease_id, Json body = Json::object(), int expected_status = 200) {
    return post_json(lease_path(lease_id, "/pay-period"), body, expected_status);
  }

  Json rent_state(std::int64_t lease_id) { return get_json(lease_path(lease_id, "/payments"))["state"]; }

  // The query has to name its result column n, and its first row is the one read.
  std::int64_t count(const std::string& sql) {
    Session session = app().db().session();
    auto statement = session.prepare(sql);
    statement.step();
    return statement.get_int("n");
  }

  // Builds the whole rent block, so comparing with it also catches missing or extra fields.
  static Json block(Json next, Json due, std::int64_t days, std::int64_t balance, bool current, bool overdue) {
    return Json{{"next_to_mark_period_start", next}, {"next_to_mark_due_date", due}, {"days_until_next_due", days},
                {"balance_periods", balance},        {"is_paid_current", current},    {"is_overdue", overdue}};
  }
};

}  // namespace nuvra::testing
