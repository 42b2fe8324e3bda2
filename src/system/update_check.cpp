#include "system/update_check.h"

#include <charconv>
#include <limits>

#include "context/app.h"
#include "core/logging.h"
#include "core/text.h"

namespace nuvra {

namespace {

constexpr std::chrono::milliseconds MANIFEST_TIMEOUT{10000};

unsigned long long leading_number(std::string_view piece) {
  std::size_t digits = 0;
  while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
  if (digits == 0) return 0;
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + digits, value);
  (void)end;
  return error == std::errc::result_out_of_range ? std::numeric_limits<unsigned long long>::max() : value;
}

// A manifest text with something in it after trimming; nullopt when missing, null or blank.
// Only called once the manifest's kinds are known to be right.
std::optional<std::string> trimmed_text(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  std::string text = trim(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

bool is_text_or_null(const Json* value) { return !value || value->is_null() || value->is_string(); }

// A manifest whose keys hold values of the wrong kind is broken, not silent on them: reading
// a number where the version belongs as "no version" would report a failed check as "up to
// date". `released_at` may be a text or a number (a time stamp); null counts as missing.
bool has_mistyped_keys(const Json& manifest) {
  for (const char* key : {"version", "min_supported_version", "download_url", "notes"}) {
    if (!is_text_or_null(json_member(manifest, key))) return true;
  }
  const Json* released_at = json_member(manifest, "released_at");
  return !is_text_or_null(released_at) && !released_at->is_number();
}

// `released_at` is passed through as the manifest has it; an empty text is null.
Json released_at_of(const Json& manifest) {
  const Json* value = json_member(manifest, "released_at");
  if (!value) return nullptr;
  if (value->is_string() && value->get_ref<const std::string&>().empty()) return nullptr;
  return *value;
}

std::optional<std::string> download_url_of(const Json& manifest) {
  const Json* platforms = json_member(manifest, "platforms");
  if (platforms && platforms->is_object()) {
    if (const Json* entry = json_member(*platforms, platform_name())) {
      if (auto url = trimmed_text(*entry, "download_url")) return url;
    }
  }
  return trimmed_text(manifest, "download_url");
}

// Why a fetch counts as failed, or nullopt when it produced a JSON body.
std::optional<std::string> fetch_problem(const HttpResponse& response, std::optional<Json>& body) {
  if (response.transport_failed()) return response.error;
  if (!response.ok()) return "HTTP " + std::to_string(response.status);
  body = parse_json(response.body);
  if (!body) return std::string("the reply is not JSON");
  return std::nullopt;
}

}  // namespace

const char* platform_name() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(_WIN32)
  return "win32";
#else
  return "linux";
#endif
}

VersionTriple parse_version(std::string_view text) {
  std::string_view rest = trim_view(text);
  while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  VersionTriple parts{0, 0, 0};
  for (std::size_t index = 0; index < parts.size(); ++index) {
    auto dot = rest.find('.');
    parts[index] = leading_number(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts;
}

Json version_info() { return Json{{"version", APP_VERSION}, {"platform", platform_name()}}; }

Json check_for_update(HttpClient& http, const std::string& manifest_url, std::string_view current) {
  Json answer = {{"current", std::string(current)}, {"latest", nullptr},   {"update_available", false},
                 {"force_update", false},           {"download_url", nullptr}, {"notes", nullptr},
                 {"released_at", nullptr},          {"platform", platform_name()}, {"error", nullptr}};

  HttpRequest request;
  request.url = manifest_url;
  request.headers = {{"Accept", "application/json"}};
  request.timeout = MANIFEST_TIMEOUT;
  request.follow_redirects = true;
  request.service = "update_check";
  std::optional<Json> manifest;
  if (auto problem = fetch_problem(http.send(request), manifest)) {
    logger("dashboard")->info("update-check: manifest fetch failed: {}", *problem);
    answer["error"] = UPDATE_CHECK_NETWORK_ERROR;
    return answer;
  }
  if (!manifest->is_object() || has_mistyped_keys(*manifest)) {
    answer["error"] = UPDATE_CHECK_DATA_ERROR;
    return answer;
  }

  auto latest = trimmed_text(*manifest, "version");
  answer["latest"] = text_or_null(latest);
  answer["download_url"] = text_or_null(download_url_of(*manifest));
  answer["notes"] = text_or_null(trimmed_text(*manifest, "notes"));
  answer["released_at"] = released_at_of(*manifest);
  VersionTriple running = parse_version(current);
  if (latest) answer["update_available"] = parse_version(*latest) > running;
  if (auto minimum = trimmed_text(*manifest, "min_supported_version")) {
    answer["force_update"] = running < parse_version(*minimum);
  }
  return answer;
}

Json check_for_update(App& app) { return check_for_update(app.http(), app.config().update_manifest_url, APP_VERSION); }

}  // namespace nuvra
