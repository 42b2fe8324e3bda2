/*
 * Provides the database tables and the canned Yahoo chart replies that provider tests build on.
 */
#include "providers/provider_test_harness.h"

#include "store/schema.h"

namespace nuvra::testing {

void ensure_provider_tables(App& app) {
  // Runs first so that the checks below see the tables the schema creates itself; creating an
  // existing table again would be an SQL error.
  init_db(app.db(), app.clock());
  Session session = app.db().session();
  if (!table_exists(session, "fund_master")) {
    session.exec(
        "CREATE TABLE fund_master (proj_id VARCHAR(20) NOT NULL PRIMARY KEY, proj_abbr_name VARCHAR(80), "
        "proj_name_th TEXT, proj_name_en TEXT, fund_class_name VARCHAR(80), fund_status VARCHAR(20), "
        "comp_name_en TEXT, comp_name_th TEXT, policy_desc TEXT, isin_code VARCHAR(20), "
        "last_refreshed_at DATETIME NOT NULL, voided_at DATETIME, voided_reason TEXT, "
        "created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL)");
  }
  if (!table_exists(session, "bot_fx_rate_cache")) {
    session.exec(
        "CREATE TABLE bot_fx_rate_cache (rate_date DATE NOT NULL, currency VARCHAR(3) NOT NULL, "
        "mid_rate FLOAT NOT NULL, fetched_at DATETIME NOT NULL, PRIMARY KEY (rate_date, currency))");
  }
}

// Closes and timestamps are built in step, one pair per calendar day from first_day, weekends
// included. An empty close becomes null but keeps its timestamp, so the two arrays stay aligned by
// index.
Json chart_reply(std::optional<double> last_price, const std::vector<std::optional<double>>& closes, CivilDate first_day,
                 std::optional<double> previous_close) {
  Json timestamps = Json::array();
  Json close_list = Json::array();
  for (std::size_t index = 0; index < closes.size(); ++index) {
    auto day = date::sys_days(first_day) + date::days(static_cast<int>(index));
    // 14:00 UTC with the offset of -14400 s below is 10:00 local time, so a bar falls on the same
    // date in both.
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>((day + std::chrono::hours(14)).time_since_epoch());
    timestamps.push_back(stamp.count());
    close_list.push_back(closes[index] ? Json(*closes[index]) : Json(nullptr));
  }
  Json meta{{"currency", "USD"}, {"gmtoffset", -14400}};
  // A missing last price is sent as an explicit null, whereas a missing previous close leaves its
  // key out altogether.
  meta["regularMarketPrice"] = last_price ? Json(*last_price) : Json(nullptr);
  if (previous_close) meta["chartPreviousClose"] = *previous_close;
  return Json{{"chart",
               {{"result", Json::array({Json{{"meta", meta},
                                             {"timestamp", timestamps},
                                             {"indicators", {{"quote", Json::array({Json{{"close", close_list}}})}}}}})},
                {"error", nullptr}}}};
}

}  // namespace nuvra::testing
