// Which version is running and whether a newer release exists.
//
// The version answer is local. The update check fetches the release manifest at
// Config::update_manifest_url and never fails the request: transport trouble, an error
// status or a body that is not JSON set `error` to the network message; a JSON value that
// is not an object, or one whose `version`, `min_supported_version`, `download_url`,
// `notes` or `released_at` holds a value of the wrong kind, sets the data message, and then
// every other key is null or false. Null counts as missing. Versions are read leniently
// (see parse_version), so an unreadable version counts as the oldest and a bad manifest
// never forces an update.
#pragma once

#include <array>
#include <string_view>

#include "core/json.h"
#include "net/http_client.h"

namespace nuvra {

class App;

inline constexpr const char* UPDATE_CHECK_NETWORK_ERROR = "ตรวจสอบเวอร์ชันล่าสุดไม่ได้ (เครือข่ายขัดข้อง)";
inline constexpr const char* UPDATE_CHECK_DATA_ERROR = "ตรวจสอบเวอร์ชันล่าสุดไม่ได้ (ข้อมูลไม่ถูกต้อง)";

// The operating system's name in the manifest's `platforms`: "darwin", "win32" or "linux".
const char* platform_name();

// (major, minor, patch): white space trimmed, leading "v"/"V" removed, split at ".", the
// leading digits of each of the first three pieces (0 when a piece has none or is missing).
// Numbers too large to hold saturate rather than wrap.
using VersionTriple = std::array<unsigned long long, 3>;
VersionTriple parse_version(std::string_view text);

// {"version": APP_VERSION, "platform": ...}
Json version_info();

// The update-check answer for `current` against the manifest behind `manifest_url`.
Json check_for_update(HttpClient& http, const std::string& manifest_url, std::string_view current);
// The same for the running program, with the application's client and manifest URL.
Json check_for_update(App& app);

}  // namespace nuvra
