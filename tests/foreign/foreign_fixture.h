// The foreign investment ledger through the HTTP API: a TestApp whose market-data proxy is
// a FakeUpstream serving Bank of Thailand mid rates per day, able to hang.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "support/fake_upstream.h"
#include "support/test_app.h"

namespace nuvra::testing {

class BotRatesFake {
 public:
  static constexpr const char* PATH = "/bot/Stat-ExchangeRate/v2/DAILY_AVG_EXG_RATE/";

  BotRatesFake();
  ~BotRatesFake();

  std::string url() const { return upstream_.url(); }
  // Publishes `rate` (THB per unit) for `currency` on `day`.
  void publish(const std::string& day, const std::string& currency, double rate);
  // While set, every request waits (up to `longest`, letting `clock` run with it) before
  // answering; clearing it answers the waiting requests.
  void hang(ManualClock* clock, std::chrono::milliseconds longest = std::chrono::milliseconds(5000));
  void stop_hanging() { hanging_ = false; }
  int requests() const { return upstream_.count(PATH); }
  std::vector<std::string> days_asked() const;

 private:
  FakeUpstream upstream_;
  mutable std::mutex mutex_;  // guards rates_, clock_ and longest_
  std::map<std::string, Json> rates_;  // day -> rows
  std::atomic<bool> hanging_{false};
  ManualClock* clock_ = nullptr;
  std::chrono::milliseconds longest_{0};
};

class ForeignLedger : public ::testing::Test {
 protected:
  ForeignLedger();

  TestApp& test() { return *test_; }
  App& app() { return test_->app(); }

  // A request and its answer, checking the status.
  Json call(const std::string& method, const std::string& path, const Json& body, int status = 200);
  Json get(const std::string& path, int status = 200) { return call("GET", path, nullptr, status); }

  Json outbound(const std::string& day, const std::string& currency, double thb, double native,
                Json extra = Json::object(), int status = 200);
  // An inbound body with its baht amount given and the whole amount as principal unless
  // `extra` says otherwise.
  Json inbound(const std::string& day, const std::string& currency, double native, double thb,
               Json extra = Json::object(), int status = 200);
  // The stored row as the list answers it.
  Json row(std::int64_t id);
  std::int64_t row_count();

  static std::string transfer_path(std::int64_t id, const std::string& tail = "") {
    return "/api/foreign-investment/transfer/" + std::to_string(id) + tail;
  }

  BotRatesFake bot_;
  std::unique_ptr<TestApp> test_;
};

}  // namespace nuvra::testing
