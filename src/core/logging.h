// Named loggers writing to standard error, one line per record:
// "2026-05-21 09:30:00,123 INFO dashboard message" (local time, upper-case level names).
// Never log query strings, tokens, cookies, crumbs or secrets.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace nuvra {

enum class LogLevel { debug, info, warning, error };

void init_logging(LogLevel level = LogLevel::info);
void set_log_level(LogLevel level);
std::shared_ptr<spdlog::logger> logger(const std::string& name);

}  // namespace nuvra
