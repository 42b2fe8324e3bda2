/*
 * Checks a settings update from the front end and hands the accepted part to the store.
 * update_app_settings first measures the whole body, then sorts its keys into values to store and
 * keys to remove, normalises the backup folder and the retention, and calls SettingsStore::set.
 * The store merges the change and passes the result to refuse_too_many_keys before writing. Each
 * refusal is an exception thrown ahead of the write, so a refused update leaves the file as it
 * was.
 */
#include "settings/settings_service.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/text.h"

namespace nuvra {

namespace {

// The settings file is read whole by every component that needs a flag, so what the
// front end may keep there stays small.
constexpr std::size_t MAX_BODY_BYTES = 64 * 1024;
constexpr std::size_t MAX_VALUE_BYTES = 8 * 1024;
constexpr std::size_t MAX_VALUE_DEPTH = 8;
constexpr std::size_t MAX_KEY_LENGTH = 128;
constexpr std::size_t MAX_STORED_KEYS = 200;

FieldError settings_limit(Json loc, std::string message) {
  return {std::move(loc), std::move(message), "settings_limit"};
}

// A scalar has depth 0, [] has 1 and [[1]] has 2. size_findings measures the value's size first,
// which also bounds this recursion: each level takes at least two of the 8192 bytes allowed, so
// about 4096 levels at most.
std::size_t nesting_depth(const Json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, nesting_depth(item));
    return deepest + 1;
  }
  return 0;
}

// Every finding about the size and shape of the body; none is about its meaning.
std::vector<FieldError> size_findings(const Json& body) {
  std::vector<FieldError> findings;
  if (dump_json(body).size() > MAX_BODY_BYTES) {
    findings.push_back(settings_limit(Json::array({"body"}), "Settings update is larger than " +
                                                                 std::to_string(MAX_BODY_BYTES) + " bytes"));
    // An oversized body is reported once, without going through its keys.
    return findings;
  }
  for (const auto& [key, value] : body.items()) {
    Json loc = Json::array({"body", key});
    // Counts characters, not bytes, so a name in Thai gets the same length as one in English. The
    // else-if chain reports at most one finding per key.
    if (utf8_length(key) > MAX_KEY_LENGTH) {
      findings.push_back(settings_limit(loc, fmt::format("Setting name is longer than {} characters", MAX_KEY_LENGTH)));
    } else if (dump_json(value).size() > MAX_VALUE_BYTES) {
      findings.push_back(settings_limit(loc, fmt::format("Setting value is larger than {} bytes", MAX_VALUE_BYTES)));
    } else if (nesting_depth(value) > MAX_VALUE_DEPTH) {
      findings.push_back(settings_limit(loc, fmt::format("Setting value is nested more than {} levels", MAX_VALUE_DEPTH)));
    }
  }
  return findings;
}

void refuse_too_many_keys(const Json& next_view) {
  // The view already has the update merged in and removed keys taken out, and it includes the
  // defaults the store fills in, which count too. 200 keys pass, 201 are refused.
  if (next_view.size() > MAX_STORED_KEYS) {
    throw ValidationError(settings_limit(Json::array({"body"}), "At most " + std::to_string(MAX_STORED_KEYS) +
                                                                    " settings can be stored"));
  }
}

// Far outside 1..365, so saturating to it leaves the clamp's answer unchanged.
constexpr long long DAYS_LIMIT = 1'000'000;

// Clamping comes before the cast because converting an out-of-range floating value to an integer
// is undefined. 1e300 becomes 1000000.
long long saturated(long double days) {
  return static_cast<long long>(std::clamp<long double>(days, -DAYS_LIMIT, DAYS_LIMIT));
}

// Whole-number text beyond the 64-bit range still names a whole number.
bool is_whole_number_text(const std::string& text) {
  std::string digits = trim(text);
  // One sign at most is dropped; a sign alone leaves no digits and is refused.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.erase(0, 1);
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number (cut towards zero) or text holding a whole number; any size converts, and the
// caller's clamp brings it into range.
std::optional<long long> whole_days(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // Must come before the is_number_integer test, which is also true for unsigned values: above the
  // signed maximum, reading one as int64_t would turn it negative.
  if (value.is_number_unsigned()) return saturated(static_cast<long double>(value.get<std::uint64_t>()));
  if (value.is_number_integer()) return saturated(static_cast<long double>(value.get<std::int64_t>()));
  if (value.is_number_float()) {
    double number = value.get<double>();
    // NaN has no place in a clamp and infinity is no count of days, so both are unreadable.
    if (!std::isfinite(number)) return std::nullopt;
    return saturated(std::trunc(number));
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (auto parsed = parse_integer(text)) return saturated(static_cast<long double>(*parsed));
    // Text too long for parse_integer still gets an answer by its sign: "99999999999999999999"
    // gives 1000000, which the retention clamp turns into 365. The digit check has passed, so the
    // trimmed text has a first character.
    if (is_whole_number_text(text)) return trim(text)[0] == '-' ? -DAYS_LIMIT : DAYS_LIMIT;
  }
  return std::nullopt;
}

}  // namespace

std::optional<long long> whole_days_value(const Json& value) { return whole_days(value); }

std::optional<int> clamped_retention_days(const Json& value) {
  auto days = whole_days(value);
  if (!days) return std::nullopt;
  // 0 and -5 become 1, 400 becomes 365; clamping first makes the cast to int lossless.
  return static_cast<int>(std::clamp<long long>(*days, 1, 365));
}

// A new key that only the program may write has to be added here, or updates from the front end
// can change it. The prefixes cover whole families of keys.
bool is_program_owned_setting(const std::string& key) {
  static const char* exact[] = {"data_source", "dev_mode_enabled", "backup_master_salt_hex", "telemetry_enabled",
                                "listing_last_sync", "last_app_open"};
  for (const char* name : exact) {
    if (key == name) return true;
  }
  return starts_with(key, "cloud_sync_") || starts_with(key, "listing_token");
}

Json update_app_settings(SettingsStore& settings, const Json& body) {
  if (auto findings = size_findings(body); !findings.empty()) throw ValidationError(std::move(findings));
  Json patch = Json::object();
  std::vector<std::string> removed;
  for (auto& [key, value] : body.items()) {
    // Tested before the null check, so a null cannot remove a program-owned key either.
    if (is_program_owned_setting(key)) continue;
    if (value.is_null()) {
      removed.push_back(key);
    } else {
      patch[key] = value;
    }
  }
  if (auto* folder = json_member(patch, "backup_dir"); folder && !folder->is_null()) {
    // A value that is not a string is turned into JSON text only so that the error can quote it;
    // the is_string test below then refuses it.
    std::string sent = folder->is_string() ? folder->get<std::string>() : dump_json(*folder);
    std::string trimmed = trim(sent);
    if (trimmed.empty()) {
      patch["backup_dir"] = "";  // blank: no choice, the default folder applies
    } else {
      fs::path expanded = expand_home(trimmed);
      std::error_code error;
      // The error_code overload returns false instead of throwing, so a missing path, a plain file
      // and a failed lookup all give the same 400.
      if (!folder->is_string() || !fs::is_directory(expanded, error)) {
        throw HttpError::bad_request(error_codes::folder_not_found, "ไม่พบโฟลเดอร์: " + sent);
      }
      patch["backup_dir"] = expanded.string();
    }
  }
  if (auto* retention = json_member(patch, "backup_retention_days"); retention && !retention->is_null()) {
    auto days = clamped_retention_days(*retention);
    if (!days) throw HttpError::bad_request(error_codes::invalid_retention_days, "จำนวนวันไม่ถูกต้อง");
    // Replaces what was sent with the clamped integer, so text such as "400" is stored as the
    // number 365.
    patch["backup_retention_days"] = *days;
  }
  // The limit is passed as a callback so that it sees the merged settings under the store's lock,
  // with no other change slipping in between check and write.
  return settings.set(patch, removed, refuse_too_many_keys);
}

}  // namespace nuvra
