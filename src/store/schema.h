// Bringing a database file to the current schema: create missing tables, add missing
// columns, then run the numbered migrations, each in its own transaction.
//
// The tables come from the table registry (store/table_registry.h), filled by the
// subsystems that own them; the column additions and the migrations live in
// column_additions.cpp and migrations.cpp. This header is their contract.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "store/database.h"
#include "store/table_registry.h"

namespace nuvra {

inline constexpr int SCHEMA_VERSION = 14;

struct ColumnAddition {
  std::string table;
  std::string column;
  std::string definition;  // type and default as ALTER TABLE ADD COLUMN takes them: "FLOAT", "BOOLEAN DEFAULT 0"
};

struct Migration {
  int number;           // 1-based; migration n takes a file from version n-1 to n
  std::string summary;
  bool destructive;     // drops columns or deletes rows: never run without a pre-migration copy
  std::function<void(Session&, const Clock&)> run;  // runs inside the migration's transaction
};

const std::vector<ColumnAddition>& column_additions();
const std::vector<Migration>& migrations();

struct InitReport {
  int from_version = 0;
  int to_version = 0;
  std::string premigration_copy;  // file name, empty when none was taken
  bool halted_before_destructive = false;
};

// init_db: tables, columns, migrations on the database `db` is bound to. Throws when a
// migration fails (that migration is rolled back; earlier ones stay committed).
InitReport init_db(Database& db, const Clock& clock);

// Helpers for migrations and column additions.
bool table_exists(Session& session, const std::string& table);
bool column_exists(Session& session, const std::string& table, const std::string& column);
std::vector<std::string> table_columns(Session& session, const std::string& table);

}  // namespace nuvra
