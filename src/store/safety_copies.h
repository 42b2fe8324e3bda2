// Copies of the live database taken for safety (before migrations, restores and resets),
// and replacing the live database with another file.
#pragma once

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/json.h"
#include "store/database.h"

namespace nuvra {

// history/{name}.db beside the database, with -1, -2, ... added when that name is taken.
fs::path history_copy_path(const fs::path& database_path, const std::string& name);

// snapshot_db: a consistent copy at history/{tag}-{stem}-{YYYYMMDD-HHMMSS}.db; nullopt when
// there is no active database file. Throws when the copy fails.
std::optional<fs::path> snapshot_db(Database& db, const Clock& clock, const std::string& tag);

// restore_db_from_file: replaces the live database with the plain SQLite file `source`,
// after checking it (signature, integrity, not from a newer program) and taking a
// pre-restore copy. Refusals are HttpError 400 with the user-facing message and change
// nothing. Returns {restored_from_schema, now_schema, safety_copy}.
Json restore_db_from_file(Database& db, const Clock& clock, const fs::path& source);

inline constexpr const char* NOT_A_BACKUP_MESSAGE = "ไฟล์ที่เลือกไม่ใช่ไฟล์สำรองข้อมูลของแอป";

}  // namespace nuvra
