// Wiping all portfolio rows behind a typed confirmation, with a full copy of the database
// and an automatic backup taken first.
//
// Contract of reset_data:
// - `confirm` must be exactly RESET_CONFIRM_PHRASE, else 400 "ยืนยันไม่ถูกต้อง" and nothing
//   is touched.
// - When the active database file exists, a consistent copy goes to history/ as
//   "pre-reset-{YYYYMMDD-HHMMSS}.db" (never over an earlier copy); if it fails, nothing is
//   deleted (500). The automatic backup that follows may fail (json_backup null).
// - Every row of every portfolio table (dependents first) and of holding_photo is deleted
//   in one transaction; schema_version, photo files, settings and side files stay. Any
//   failure rolls the deletion back: 500 "ลบไม่สำเร็จ ข้อมูลยังอยู่ครบ: {error}".
// - Answers {deleted_rows, safety_copy (full path or null), json_backup (file name or null)}.
#pragma once

#include "context/app.h"
#include "core/json.h"

namespace nuvra::backup {

Json reset_data(App& app, const Json& body);

}  // namespace nuvra::backup
