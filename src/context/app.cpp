#include "context/app.h"

#include <algorithm>

#include "core/files.h"
#include "core/logging.h"
#include "store/file_check.h"
#include "store/schema.h"

namespace nuvra {

App::App(Config config, std::shared_ptr<Clock> clock, std::shared_ptr<Random> random, std::shared_ptr<HttpClient> http)
    : config_(std::move(config)), clock_(std::move(clock)), random_(std::move(random)), http_(std::move(http)),
      settings_(config_.data_dir) {
  db_ = std::make_unique<Database>([this] { return settings_.current_data_dir() / "portfolio.db"; });
}

App::~App() { stop(); }

namespace {

// Files and folders earlier versions left readable by others: the data folders, and the
// files directly in them (database, WAL, mirror, side files, safety copies). Only
// permission bits are taken away, and nothing outside the known folders is touched.
void tighten_data_folder(const fs::path& base) {
  for (const fs::path& folder : {base, base / "history", base / "backups", base / "demo", base / "demo" / "history",
                                 base / "demo" / "backups"}) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    make_private(folder);
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.is_regular_file(error)) make_private(entry.path());
    }
  }
}

}  // namespace

void App::start() {
  auto log = logger("dashboard");
  tighten_data_folder(config_.data_dir);
  if (sqlite3_libversion_number() < 3035000) {
    log->error("SQLite {} is older than 3.35; schema upgrades that drop columns will fail", sqlite3_libversion());
  }
  try {
    if (prepare_database_file(*db_, *clock_)) init_db(*db_, *clock_);
  } catch (const std::exception& error) {
    log->error("portfolio db init failed (continuing): {}", error.what());
  }
  auto tasks = startup_tasks();
  std::stable_sort(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  for (const auto& task : tasks) {
    try {
      task.run(*this);
    } catch (const std::exception& error) {
      log->error("start-up task {} failed (non-fatal): {}", task.name, error.what());
    }
  }
}

void App::request_stop() {
  if (stop_requested_.exchange(true)) return;
  clock_->interrupt_sleeps();
  http_->shutdown();
}

void App::stop() {
  request_stop();
  {
    std::lock_guard lock(services_mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Newest first, one at a time, each reachable through service<T>() until its own turn:
  // a background thread that a service joins while it is destroyed still finds the older
  // services it uses, instead of building fresh copies of them during the teardown.
  for (;;) {
    std::shared_ptr<void> newest;
    {
      std::lock_guard lock(services_mutex_);
      if (service_order_.empty()) break;
      newest = std::move(service_order_.back());
      service_order_.pop_back();
      for (auto entry = services_.begin(); entry != services_.end(); ++entry) {
        if (entry->second == newest) {
          services_.erase(entry);
          break;
        }
      }
    }
    newest.reset();  // destroyed outside the lock
  }
}

void App::set_error_reporter(std::function<void(const std::string&, const std::string&)> reporter) {
  std::lock_guard lock(hooks_mutex_);
  error_reporter_ = std::move(reporter);
}

void App::report_error(const std::string& path, const std::string& error) {
  std::function<void(const std::string&, const std::string&)> reporter;
  {
    std::lock_guard lock(hooks_mutex_);
    reporter = error_reporter_;
  }
  if (reporter) reporter(path, error);
}

void App::set_pending_upload_marker(std::function<void()> marker) {
  std::lock_guard lock(hooks_mutex_);
  pending_upload_marker_ = std::move(marker);
}

void App::mark_pending_upload() {
  std::function<void()> marker;
  {
    std::lock_guard lock(hooks_mutex_);
    marker = pending_upload_marker_;
  }
  if (marker) marker();
}

std::vector<StartupTask>& startup_tasks() {
  static std::vector<StartupTask> tasks;
  return tasks;
}

StartupTaskRegistration::StartupTaskRegistration(int order, std::string name, std::function<void(App&)> run) {
  startup_tasks().push_back({order, std::move(name), std::move(run)});
}

}  // namespace nuvra
