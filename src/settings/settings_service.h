// The user-facing settings update: checks `backup_dir` and `backup_retention_days`, drops
// the keys the program owns, and stores the rest.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "settings/settings_store.h"

namespace nuvra {

// Keys only the program writes; a PUT that carries them is answered normally but they are
// not stored (a front-end round trip of the whole settings object stays harmless).
bool is_program_owned_setting(const std::string& key);

// A retention value as the settings take it: a whole number (or text holding one, a
// number cut towards zero) clamped to 1..365; nullopt when it cannot be read as one.
// Restores apply it too, so an archive cannot bring in a retention that prunes everything.
std::optional<int> clamped_retention_days(const Json& value);
// The whole number of days a value holds before clamping (saturated far outside 1..365).
std::optional<long long> whole_days_value(const Json& value);

// The PUT body applied; returns the read view after the change. A null removes that key
// (a removed default reads as its default again); program-owned keys are never changed.
// HttpError 400 for a missing backup folder ("ไม่พบโฟลเดอร์: {value}") or an unreadable
// retention ("จำนวนวันไม่ถูกต้อง"); ValidationError (422) for a body over 64 KiB, a key
// over 128 characters, a value over 8 KiB or nested more than 8 levels, or a change that
// would leave more than 200 keys stored. Nothing is stored when a request is refused.
Json update_app_settings(SettingsStore& settings, const Json& body);

}  // namespace nuvra
