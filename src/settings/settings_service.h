// The user-facing settings update: checks `backup_dir` and `backup_retention_days`, drops
// the keys the program owns, and stores the rest.
#pragma once

#include <string>

#include "core/json.h"
#include "settings/settings_store.h"

namespace nuvra {

// Keys only the program writes; a PUT that carries them is answered normally but they are
// not stored (a front-end round trip of the whole settings object stays harmless).
bool is_program_owned_setting(const std::string& key);

// The PUT body applied; returns the read view after the change. HttpError 400 for a
// missing backup folder ("ไม่พบโฟลเดอร์: {value}") or an unreadable retention
// ("จำนวนวันไม่ถูกต้อง"); nothing is stored then.
Json update_app_settings(SettingsStore& settings, const Json& body);

}  // namespace nuvra
