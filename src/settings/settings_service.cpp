#include "settings/settings_service.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/text.h"

namespace nuvra {

namespace {

// Far outside 1..365, so saturating to it leaves the clamp's answer unchanged.
constexpr long long DAYS_LIMIT = 1'000'000;

long long saturated(long double days) {
  return static_cast<long long>(std::clamp<long double>(days, -DAYS_LIMIT, DAYS_LIMIT));
}

// Whole-number text beyond the 64-bit range still names a whole number.
bool is_whole_number_text(const std::string& text) {
  std::string digits = trim(text);
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.erase(0, 1);
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number (cut towards zero) or text holding a whole number; any size converts, and the
// caller's clamp brings it into range.
std::optional<long long> whole_days(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) return saturated(static_cast<long double>(value.get<std::uint64_t>()));
  if (value.is_number_integer()) return saturated(static_cast<long double>(value.get<std::int64_t>()));
  if (value.is_number_float()) {
    double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return saturated(std::trunc(number));
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (auto parsed = parse_integer(text)) return saturated(static_cast<long double>(*parsed));
    if (is_whole_number_text(text)) return trim(text)[0] == '-' ? -DAYS_LIMIT : DAYS_LIMIT;
  }
  return std::nullopt;
}

}  // namespace

std::optional<long long> whole_days_value(const Json& value) { return whole_days(value); }

std::optional<int> clamped_retention_days(const Json& value) {
  auto days = whole_days(value);
  if (!days) return std::nullopt;
  return static_cast<int>(std::clamp<long long>(*days, 1, 365));
}

bool is_program_owned_setting(const std::string& key) {
  static const char* exact[] = {"data_source", "dev_mode_enabled", "backup_master_salt_hex", "telemetry_enabled",
                                "listing_last_sync", "last_app_open"};
  for (const char* name : exact) {
    if (key == name) return true;
  }
  return starts_with(key, "cloud_sync_") || starts_with(key, "listing_token");
}

Json update_app_settings(SettingsStore& settings, const Json& body) {
  Json patch = Json::object();
  for (auto& [key, value] : body.items()) {
    if (!is_program_owned_setting(key)) patch[key] = value;
  }
  if (auto* folder = json_member(patch, "backup_dir"); folder && !folder->is_null()) {
    std::string sent = folder->is_string() ? folder->get<std::string>() : dump_json(*folder);
    std::string trimmed = trim(sent);
    if (trimmed.empty()) {
      patch["backup_dir"] = "";  // blank: no choice, the default folder applies
    } else {
      fs::path expanded = expand_home(trimmed);
      std::error_code error;
      if (!folder->is_string() || !fs::is_directory(expanded, error)) {
        throw HttpError::bad_request("ไม่พบโฟลเดอร์: " + sent);
      }
      patch["backup_dir"] = expanded.string();
    }
  }
  if (auto* retention = json_member(patch, "backup_retention_days"); retention && !retention->is_null()) {
    auto days = clamped_retention_days(*retention);
    if (!days) throw HttpError::bad_request("จำนวนวันไม่ถูกต้อง");
    patch["backup_retention_days"] = *days;
  }
  return settings.set(patch);
}

}  // namespace nuvra
