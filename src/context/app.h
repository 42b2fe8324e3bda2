// The application: owns the configuration, the seams (clock, randomness, outside HTTP),
// the settings store, the database engine and every subsystem service, as members rather
// than globals, so two applications can run in one test process on two data folders.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/config.h"
#include "core/random.h"
#include "net/http_client.h"
#include "settings/settings_store.h"
#include "store/database.h"

namespace nuvra {

class App {
 public:
  App(Config config, std::shared_ptr<Clock> clock, std::shared_ptr<Random> random, std::shared_ptr<HttpClient> http);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Config& config() const { return config_; }
  Clock& clock() { return *clock_; }
  Random& random() { return *random_; }
  HttpClient& http() { return *http_; }
  SettingsStore& settings() { return settings_; }
  Database& db() { return *db_; }
  fs::path current_data_dir() const { return settings_.current_data_dir(); }

  // The subsystem service of type T (constructed as T(App&) on first use, destroyed with
  // the application in reverse order of creation). Thread-safe.
  template <class T>
  T& service() {
    std::lock_guard lock(services_mutex_);
    auto found = services_.find(std::type_index(typeid(T)));
    if (found != services_.end()) return *static_cast<T*>(found->second.get());
    auto created = std::make_shared<T>(*this);
    services_.emplace(std::type_index(typeid(T)), created);
    service_order_.push_back(created);
    return *created;
  }

  // Start-up work, before the server answers: the data folder's permissions tightened, the
  // database file checked (a damaged one kept aside, an unreadable one leaves the engine
  // refusing sessions with 503), init_db (a failure is logged and start-up goes on), then
  // the registered start-up tasks in order.
  void start();
  // The program is stopping: sleeps on the clock (throttle waits, retry pauses) end at once
  // and outside calls under way or started later fail at once, so nothing waits on them.
  // Call it before stopping the server, whose workers may be in such waits. Idempotent.
  void request_stop();
  bool stop_requested() const { return stop_requested_.load(); }
  // Stops background work (request_stop first): services are destroyed newest first. Idempotent.
  void stop();

  // Hooks later subsystems fill: the telemetry error report and the pending-upload marker.
  void set_error_reporter(std::function<void(const std::string& path, const std::string& error)> reporter);
  void report_error(const std::string& path, const std::string& error);
  void set_pending_upload_marker(std::function<void()> marker);
  void mark_pending_upload();

 private:
  Config config_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Random> random_;
  std::shared_ptr<HttpClient> http_;
  SettingsStore settings_;
  std::unique_ptr<Database> db_;

  std::recursive_mutex services_mutex_;  // guards services_ and service_order_
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  std::vector<std::shared_ptr<void>> service_order_;

  std::mutex hooks_mutex_;  // guards the two hooks
  std::function<void(const std::string&, const std::string&)> error_reporter_;
  std::function<void()> pending_upload_marker_;
  bool stopped_ = false;
  std::atomic<bool> stop_requested_{false};
};

// Start-up tasks register themselves (see STARTUP_TASK): they run in `order` after init_db,
// on the server's thread, and must not block for long (start a thread for slow work).
struct StartupTask {
  int order;
  std::string name;
  std::function<void(App&)> run;
};
std::vector<StartupTask>& startup_tasks();
struct StartupTaskRegistration {
  StartupTaskRegistration(int order, std::string name, std::function<void(App&)> run);
};

}  // namespace nuvra
