// The portfolio test app with helpers for the tax, alert, core-satellite and bond endpoints.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "property/ledger_fixture.h"

namespace nuvra::testing {

class AnalyticsTest : public LedgerTest {
 protected:
  // Moves the clock and drops the cached views, so rent positions are those of the new day.
  void move_to(const std::string& day) {
    set_today(day);
    cache().invalidate_holdings_cache();
  }

  std::int64_t holding(const std::string& type, const std::string& symbol, Json extra = Json::object()) {
    Json body = {{"asset_type", type}, {"symbol", symbol}, {"display_name", symbol}, {"quantity", 1}, {"avg_cost_native", 100}};
    for (auto& [key, value] : extra.items()) body[key] = value;
    return create(body);
  }

  Json alerts() { return get_json("/api/portfolio/alerts")["alerts"]; }

  Json alerts_of(const std::string& kind) {
    Json found = Json::array();
    for (const auto& alert : alerts()) {
      if (alert["kind"] == kind) found.push_back(alert);
    }
    return found;
  }

  std::optional<std::string> side_file(const std::string& name) {
    std::ifstream in(app().current_data_dir() / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void write_side_file(const std::string& name, const Json& content) {
    std::ofstream(app().current_data_dir() / name, std::ios::binary) << dump_json(content, 2);
  }

  static std::string id_text(std::int64_t id) { return std::to_string(id); }
};

}  // namespace nuvra::testing
