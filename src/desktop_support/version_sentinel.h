// The web view's stale-cache wipe after a version change.
//
// DATA_DIR/last_app_version.txt holds the version that last ran. When it differs from the
// running version (or is missing), the web view's HTTP cache is wiped and the file is
// rewritten. Builds that served index.html without cache headers left the web view showing
// an old page after an update; the wipe clears what they left behind. Only the HTTP cache
// goes: the web view's storage (DATA_DIR/webview/, the page's own state) is never touched.
// Every failure is ignored: none may stop the start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace nuvra {

namespace fs = std::filesystem;

inline constexpr const char* LAST_APP_VERSION_FILE = "last_app_version.txt";
// Identifies the program to the operating system: the macOS bundle identifier behind the
// cache folder, and the single-instance application id on Linux.
inline constexpr const char* APPLICATION_ID = "app.nuvra.Nuvra";

// Removes the web view's HTTP cache. On macOS that is ~/Library/Caches/<APPLICATION_ID>/
// WebKit/NetworkCache; on other systems the web view revalidates on its own and nothing is
// removed.
void wipe_webview_http_cache();

// Compares the sentinel with `version`; on a difference calls `wipe_cache` and records
// `version`. Returns whether the version had changed.
bool refresh_version_sentinel(const fs::path& data_dir, std::string_view version,
                              const std::function<void()>& wipe_cache = wipe_webview_http_cache);

}  // namespace nuvra
