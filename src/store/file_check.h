// The database file as it is found at start, before init_db.
//
// Contract of prepare_database_file(db, clock):
// - No file, or one SQLite reads as a database: true (init_db runs as usual).
// - A file that is not a database or is damaged (SQLite: "not a database", "malformed"):
//   it is renamed, with its WAL and shared-memory files, to portfolio.damaged-{YYYYMMDD-
//   HHMMSS}.db beside it (logged), so init_db starts a new database and the user's bytes
//   are kept as they were; true.
// - A file that cannot be opened at all (permissions, not a regular file, I/O error), or a
//   damaged one that cannot be moved aside: the engine is marked unavailable with the reason
//   in Thai and English, so every session is refused with 503; false (init_db must not run).
#pragma once

#include "core/clock.h"
#include "store/database.h"

namespace nuvra {

bool prepare_database_file(Database& db, const Clock& clock);

}  // namespace nuvra
