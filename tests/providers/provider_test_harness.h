// A provider test bench: one App on a temporary folder with a ManualClock, its outside
// calls going through a recording client to three FakeUpstream servers (market-data
// proxy, Yahoo, gold feed). The recording client notes every request with the clock's
// monotonic time, and can stand in for the network to simulate a time-out.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "context/app.h"
#include "core/clock.h"
#include "core/logging.h"
#include "net/http_client.h"
#include "support/fake_upstream.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace nuvra::testing {

class RecordingHttpClient final : public HttpClient {
 public:
  explicit RecordingHttpClient(const Clock& clock) : clock_(clock) {}

  struct Sent {
    HttpRequest request;
    SteadyInstant at;
  };

  HttpResponse send(const HttpRequest& request) override {
    std::function<std::optional<HttpResponse>(const HttpRequest&)> intercept;
    {
      std::lock_guard lock(mutex_);
      sent_.push_back({request, clock_.steady()});
      intercept = intercept_;
    }
    if (intercept) {
      if (auto response = intercept(request)) return *response;
    }
    return real_.send(request);
  }

  // Answers requests for which `intercept` gives a reply instead of the network.
  void set_intercept(std::function<std::optional<HttpResponse>(const HttpRequest&)> intercept) {
    std::lock_guard lock(mutex_);
    intercept_ = std::move(intercept);
  }
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  const Clock& clock_;
  CurlHttpClient real_;
  mutable std::mutex mutex_;  // guards sent_ and intercept_
  std::vector<Sent> sent_;
  std::function<std::optional<HttpResponse>(const HttpRequest&)> intercept_;
};

// A transport failure as libcurl reports a time-out.
inline HttpResponse timed_out() {
  HttpResponse response;
  response.error = "Operation timed out after 15000 milliseconds with 0 bytes received";
  return response;
}

struct ProviderHarness {
  FakeUpstream proxy;
  FakeUpstream yahoo;
  FakeUpstream gold;
  std::unique_ptr<TempDir> temp = std::make_unique<TempDir>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(
      date::sys_days{date::year{2026} / 5 / 21} + std::chrono::hours(2) + std::chrono::minutes(30));
  std::shared_ptr<RecordingHttpClient> http = std::make_shared<RecordingHttpClient>(*clock);
  std::unique_ptr<App> app;

  explicit ProviderHarness(std::optional<std::filesystem::path> data_dir = {}) {
    init_logging(LogLevel::warning);
    Environment environment = hermetic_environment(data_dir.value_or(temp->path() / "data"));
    environment["MARKET_DATA_PROXY_URL"] = proxy.url();
    environment["YAHOO_FINANCE_URL"] = yahoo.url();
    environment["THAI_GOLD_FEED_URL"] = gold.url();
    app = std::make_unique<App>(Config::load(environment, {}), clock, std::make_shared<SeededRandom>(7), http);
  }
  ~ProviderHarness() {
    if (app) app->stop();
  }

  template <class T>
  T& service() {
    return app->service<T>();
  }
};

// Creates the provider tables with their documented columns when the schema does not
// provide them yet.
void ensure_provider_tables(App& app);

// A Yahoo chart reply: meta prices and daily closes at 21:00 UTC on consecutive days.
Json chart_reply(std::optional<double> last_price, const std::vector<std::optional<double>>& closes,
                 CivilDate first_day = CivilDate{date::year{2026} / 5 / 11}, std::optional<double> previous_close = {});

}  // namespace nuvra::testing
