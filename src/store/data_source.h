// Switching between the real database and the demo overlay.
#pragma once

#include <string>

#include "core/clock.h"
#include "settings/settings_store.h"
#include "store/database.h"

namespace nuvra {

// swap_data_source: `new_source` is "real" or "demo". Writes only `data_source` into
// app_settings.json, rebinds the engine to the other file while no session is open, runs
// init_db there and returns the new database path. Any other value is refused
// (HttpError 400 "invalid data_source: '…'") and leaves the settings file unchanged.
// Callers fill an empty demo database and drop caches holding the old database's data.
fs::path swap_data_source(Database& db, SettingsStore& settings, const Clock& clock, const std::string& new_source);

}  // namespace nuvra
