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

// The PUT body applied; returns the read view after the change. A null removes that key
// (a removed default reads as its default again); program-owned keys are never changed.
// HttpError 400 for a missing backup folder ("ไม่พบโฟลเดอร์: {value}") or an unreadable
// retention ("จำนวนวันไม่ถูกต้อง"); ValidationError (422) for a body over 64 KiB, a key
// over 128 characters, a value over 8 KiB or nested more than 8 levels, or a change that
// would leave more than 200 keys stored. Nothing is stored when a request is refused.
Json update_app_settings(SettingsStore& settings, const Json& body);

}  // namespace nuvra
