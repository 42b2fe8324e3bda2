/*
 * Runs a cache wipe once per version change, using a small text file as the memory between
 * launches.
 */
#include "desktop_support/version_sentinel.h"

#include <cstdlib>

#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"

namespace nuvra {

void wipe_webview_http_cache() {
#if defined(__APPLE__)
  const char* home = std::getenv("HOME");
  if (!home) return;
  std::error_code error;
  fs::remove_all(fs::path(home) / "Library" / "Caches" / APPLICATION_ID / "WebKit" / "NetworkCache", error);
#endif
}

bool refresh_version_sentinel(const fs::path& data_dir, std::string_view version,
                              const std::function<void()>& wipe_cache) {
  const fs::path file = data_dir / LAST_APP_VERSION_FILE;
  // A missing or unreadable file counts as empty text, so it differs from any non-empty version.
  if (trim(read_file(file).value_or("")) == version) return false;
  try {
    if (wipe_cache) wipe_cache();
  } catch (const std::exception& error) {
    logger("desktop")->warn("web view cache wipe failed: {}", error.what());
  }
  // Reached even when the wipe threw, so the new version is still recorded; if this write fails,
  // the next launch sees a difference again.
  try {
    write_file_atomic(file, std::string(version));
  } catch (const std::exception& error) {
    logger("desktop")->warn("could not record the version: {}", error.what());
  }
  return true;
}

}  // namespace nuvra
