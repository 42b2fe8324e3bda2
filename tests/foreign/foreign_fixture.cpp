/*
 * Serves made-up exchange rates from a local upstream and drives the ledger's HTTP API against an
 * app pointed at it. Published rates are stored by day under a mutex, and the request handler
 * answers from them, after an optional hang that moves a manual clock along. The ledger helpers
 * build default bodies, let the caller override fields, and send them through one call that checks
 * the status.
 */
#include "foreign_fixture.h"

#include <thread>

namespace nuvra::testing {

BotRatesFake::BotRatesFake() {
  upstream_.on("GET", PATH, [this](const httplib::Request& request, httplib::Response& response) {
    // The clock runs a little ahead of the real wait, as time passing during the hang.
    auto began = std::chrono::steady_clock::now();
    std::chrono::milliseconds advanced{0};
    while (hanging_) {
      std::chrono::milliseconds longest;
      ManualClock* clock;
      {
        // Copies the settings under the lock and releases it before advancing the clock or
        // sleeping, so publish and hang are not blocked meanwhile.
        std::lock_guard lock(mutex_);
        longest = longest_;
        clock = clock_;
      }
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
      if (waited >= longest) break;
      // Keeps the clock about 100 ms ahead: the first pass at 0 ms advances it by 100, and a pass
      // at 10 ms adds just the missing 10.
      auto target = waited + std::chrono::milliseconds(100);
      if (clock && target > advanced) {
        clock->advance(target - advanced);
        advanced = target;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Json rows = Json::array();
    {
      std::lock_guard lock(mutex_);
      // A day without published rates is answered with an empty list, not an error.
      auto found = rates_.find(request.get_param_value("start_period"));
      if (found != rates_.end()) rows = found->second;
    }
    response.set_content(dump_json(Json{{"result", {{"data", {{"data_detail", rows}}}}}}), "application/json");
  });
}

// Lets waiting requests leave their loop at the next check instead of lasting until the limit.
BotRatesFake::~BotRatesFake() { hanging_ = false; }

void BotRatesFake::publish(const std::string& day, const std::string& currency, double rate) {
  std::lock_guard lock(mutex_);
  rates_[day].push_back(Json{{"period", day}, {"currency_id", currency}, {"mid_rate", rate}});
}

void BotRatesFake::hang(ManualClock* clock, std::chrono::milliseconds longest) {
  {
    std::lock_guard lock(mutex_);
    clock_ = clock;
    longest_ = longest;
  }
  // Set last, so a handler that sees the flag also finds the new clock and limit.
  hanging_ = true;
}

std::vector<std::string> BotRatesFake::days_asked() const {
  std::vector<std::string> days;
  for (const auto& request : upstream_.requests()) {
    if (request.path != PATH) continue;
    auto found = request.params.find("start_period");
    // A request without the parameter still gets an entry, keeping one per request.
    days.push_back(found == request.params.end() ? "" : found->second);
  }
  return days;
}

ForeignLedger::ForeignLedger() {
  TestAppOptions options;
  // The fake is declared before the app, so its address exists by now and it outlives the app.
  options.environment["MARKET_DATA_PROXY_URL"] = bot_.url();
  test_ = std::make_unique<TestApp>(options);
}

Json ForeignLedger::call(const std::string& method, const std::string& path, const Json& body, int status) {
  // A null body sends no content at all, whereas null fields inside an object are sent as they
  // are.
  auto result = body.is_null() ? test_->send(method, path, "", "") : test_->send(method, path, dump_json(body), "application/json");
  EXPECT_TRUE(result) << method << " " << path << ": no answer";
  if (!result) return nullptr;
  EXPECT_EQ(result->status, status) << method << " " << path << ": " << result->body;
  return body_of(result);
}

Json ForeignLedger::outbound(const std::string& day, const std::string& currency, double thb, double native,
                             Json extra, int status) {
  Json body = {{"event_date", day}, {"platform", "IBKR"}, {"to_currency", currency}, {"from_amount_thb", thb},
               {"to_amount_native", native}};
  body.update(extra);
  return call("POST", "/api/foreign-investment/transfer", body, status);
}

Json ForeignLedger::inbound(const std::string& day, const std::string& currency, double native, double thb,
                            Json extra, int status) {
  Json body = {{"event_date", day}, {"platform", "IBKR"}, {"from_currency", currency},
               {"from_amount_native", native}, {"to_amount_thb", thb}, {"principal_thb", thb}};
  body.update(extra);
  // erase returns the next element, so the loop header must not advance the iterator itself.
  for (auto it = body.begin(); it != body.end();) {
    it = it->is_null() ? body.erase(it) : std::next(it);  // a null in `extra` leaves the field out
  }
  return call("POST", "/api/foreign-investment/transfer/inbound", body, status);
}

Json ForeignLedger::row(std::int64_t id) {
  Json list = get("/api/foreign-investment/transfer");
  for (const auto& item : list["items"]) {
    if (item["id"] == id) return item;
  }
  // An id that is not listed gives null.
  return nullptr;
}

std::int64_t ForeignLedger::row_count() {
  return get("/api/foreign-investment/transfer")["total_count"].get<std::int64_t>();
}

}  // namespace nuvra::testing
