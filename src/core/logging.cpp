/*
 * Creates named spdlog loggers that write through one shared stderr sink with one line format. The
 * sink is made on first need, whether init_logging or logger is called first. The current level is
 * remembered, so loggers created later start with it, while a level change also reaches those
 * already registered. One mutex covers both paths.
 */
#include "core/logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <mutex>

namespace nuvra {

namespace {

// spdlog's own level names are lower case ("warning"); the log format wants upper case.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& destination) override {
    // Indexed by spdlog's numeric level, so the order must match its enum, from trace at 0 to off
    // at 6.
    static const char* names[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", "OFF"};
    std::string_view name = names[static_cast<int>(message.level)];
    destination.append(name.data(), name.data() + name.size());
  }
  // spdlog clones a formatter along with its custom flags, so the flag must be able to copy
  // itself.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

std::mutex registry_mutex;  // guards creation of named loggers
std::shared_ptr<spdlog::sinks::stderr_sink_mt> shared_sink;
spdlog::level::level_enum current_level = spdlog::level::info;

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return spdlog::level::debug;
    case LogLevel::info: return spdlog::level::info;
    case LogLevel::warning: return spdlog::level::warn;
    case LogLevel::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  // The flag has to be added before set_pattern, which compiles the pattern and looks up %* at
  // that moment. A line reads like "2026-05-21 09:30:00,123 INFO name text".
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e %* %n %v");
  return formatter;
}

// The caller must hold registry_mutex; the check and the creation aren't guarded here.
void ensure_sink_locked() {
  if (!shared_sink) {
    shared_sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    shared_sink->set_formatter(make_formatter());
  }
}

}  // namespace

void init_logging(LogLevel level) {
  std::lock_guard lock(registry_mutex);
  ensure_sink_locked();
  current_level = to_spdlog(level);
  // Reaches every logger in spdlog's registry, including ones registered by other means than
  // logger().
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& each) { each->set_level(current_level); });
}

void set_log_level(LogLevel level) { init_logging(level); }

std::shared_ptr<spdlog::logger> logger(const std::string& name) {
  std::lock_guard lock(registry_mutex);
  // register_logger throws on a name already taken, so lookup and registration happen under the
  // same lock.
  if (auto existing = spdlog::get(name)) return existing;
  ensure_sink_locked();
  auto created = std::make_shared<spdlog::logger>(name, shared_sink);
  created->set_level(current_level);
  spdlog::register_logger(created);
  return created;
}

}  // namespace nuvra
