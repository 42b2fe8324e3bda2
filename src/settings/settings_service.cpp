#include "settings/settings_service.h"

#include <cmath>

#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/text.h"

namespace nuvra {

namespace {

std::optional<long long> whole_days(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) > 1e15) return std::nullopt;
    return static_cast<long long>(std::trunc(number));
  }
  if (value.is_string()) return parse_integer(value.get<std::string>());
  return std::nullopt;
}

}  // namespace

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
    auto days = whole_days(*retention);
    if (!days) throw HttpError::bad_request("จำนวนวันไม่ถูกต้อง");
    patch["backup_retention_days"] = std::clamp<long long>(*days, 1, 365);
  }
  return settings.set(patch);
}

}  // namespace nuvra
