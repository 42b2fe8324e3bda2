// The whole application in-process for tests: its own data folder, a manual clock, seeded
// randomness, the real HTTP client, and the real server on 127.0.0.1 port 0.
//
// Every outside service points at 127.0.0.1:9 (nothing listens there) unless the test sets
// its variable, so no test can reach the internet.
#pragma once

#include <httplib.h>

#include <memory>
#include <thread>

#include "context/app.h"
#include "core/clock.h"
#include "core/json.h"
#include "http/server.h"
#include "support/temp_dir.h"

namespace nuvra::testing {

struct TestAppOptions {
  Environment environment;      // added to (and overriding) the defaults
  bool start = true;            // run App::start() (init_db and start-up tasks)
  bool serve = true;            // run the HTTP server
  Instant now = date::sys_days{date::year{2026} / 5 / 21} + std::chrono::hours(2) + std::chrono::minutes(30);
  std::optional<std::filesystem::path> data_dir;  // default: a fresh temporary folder
};

// The environment every test app starts from.
Environment hermetic_environment(const std::filesystem::path& data_dir);

class TestApp {
 public:
  explicit TestApp(TestAppOptions options = {});
  ~TestApp();

  App& app() { return *app_; }
  ManualClock& clock() { return *clock_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  httplib::Client client() const;
  httplib::Result get(const std::string& path) const;
  httplib::Result del(const std::string& path) const;
  httplib::Result post(const std::string& path, const Json& body) const;
  httplib::Result put(const std::string& path, const Json& body) const;
  httplib::Result patch(const std::string& path, const Json& body) const;
  httplib::Result send(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& content_type, const httplib::Headers& headers = {}) const;

  void stop();

 private:
  std::unique_ptr<TempDir> temp_;
  std::filesystem::path data_dir_;
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<App> app_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// The body of a reply as JSON (null when it is not JSON).
Json body_of(const httplib::Result& result);

}  // namespace nuvra::testing
