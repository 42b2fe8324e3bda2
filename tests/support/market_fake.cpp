#include "support/market_fake.h"

#include "core/json.h"

namespace nuvra::testing {

MarketFake::MarketFake() {
  upstream_.on("GET", NAV_PATH,
               [this](const httplib::Request& request, httplib::Response& response) { answer_nav(request, response); });
  for (const char* section : {"factsheet/fees", "factsheet/performance", "factsheet/statistics",
                              "factsheet/dividend-policy", "factsheet/asset-allocation", "factsheet/top5-holdings",
                              "outstanding/portfolio"}) {
    upstream_.on("GET", std::string(FUND_BASE_PATH) + section,
                 [this, section = std::string(section)](const httplib::Request& request, httplib::Response& response) {
                   answer_factsheet(section, request, response);
                 });
  }
}

void MarketFake::factsheet(const std::string& proj_id, const std::string& section, const Json& items) {
  std::lock_guard lock(mutex_);
  factsheets_[{proj_id, section}] = items;
}

void MarketFake::answer_factsheet(const std::string& section, const httplib::Request& request,
                                  httplib::Response& response) {
  Json items = Json::array();
  {
    std::lock_guard lock(mutex_);
    auto found = factsheets_.find({request.get_param_value("proj_id"), section});
    if (found != factsheets_.end()) items = found->second;
  }
  response.set_content(dump_json(Json{{"items", items}}), "application/json");
}

void MarketFake::quote_summary(const std::string& ticker, const Json& result) {
  upstream_.json(quote_summary_path(ticker), Json{{"quoteSummary", {{"result", Json::array({result})}, {"error", nullptr}}}});
}

void MarketFake::quote_summary_status(const std::string& ticker, int status) {
  upstream_.status(quote_summary_path(ticker), status, "{}");
}

Environment MarketFake::environment() const {
  return {{"YAHOO_FINANCE_URL", upstream_.url()},
          {"MARKET_DATA_PROXY_URL", upstream_.url()},
          {"THAI_GOLD_FEED_URL", upstream_.url()}};
}

void MarketFake::quote(const std::string& ticker, double price) {
  Json meta = {{"regularMarketPrice", price}, {"chartPreviousClose", price}, {"gmtoffset", 0}};
  Json result = {{"meta", meta}, {"timestamp", Json::array()},
                 {"indicators", {{"quote", Json::array({Json{{"close", Json::array()}}})}}}};
  upstream_.json(chart_path(ticker), Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}});
}

void MarketFake::quote_status(const std::string& ticker, int status) {
  upstream_.status(chart_path(ticker), status, "{}");
}

void MarketFake::nav(const std::string& proj_id, const std::string& fund_class, double last_val,
                     const std::string& nav_date) {
  std::lock_guard lock(mutex_);
  navs_[{proj_id, fund_class}] = NavAnswer{200, last_val, nav_date};
}

void MarketFake::nav_status(const std::string& proj_id, const std::string& fund_class, int status) {
  std::lock_guard lock(mutex_);
  navs_[{proj_id, fund_class}] = NavAnswer{status, 0, ""};
}

void MarketFake::answer_nav(const httplib::Request& request, httplib::Response& response) {
  std::pair<std::string, std::string> key = {request.get_param_value("proj_id"),
                                             request.get_param_value("fund_class_name")};
  std::optional<NavAnswer> answer;
  {
    std::lock_guard lock(mutex_);
    auto found = navs_.find(key);
    if (found != navs_.end()) answer = found->second;
  }
  if (!answer) {
    response.status = 204;
    return;
  }
  response.status = answer->status;
  if (answer->status != 200) return;
  Json item = {{"nav_date", answer->nav_date}, {"last_val", answer->last_val}};
  response.set_content(dump_json(Json{{"items", Json::array({item})}}), "application/json");
}

void MarketFake::gold(double bar_buy, double ornament_buy) {
  Json price = {{"gold_bar", {{"buy", bar_buy}, {"sell", bar_buy + 100}}},
                {"gold", {{"buy", ornament_buy}, {"sell", ornament_buy + 1000}}}};
  upstream_.json(GOLD_PATH, Json{{"response", {{"price", price}, {"update_time", "21/05/2026 09:30"}}}});
}

void MarketFake::gold_status(int status) { upstream_.status(GOLD_PATH, status, "{}"); }

}  // namespace nuvra::testing
