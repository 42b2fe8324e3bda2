#include "store/schema.h"

#include <cstdio>

#include "core/files.h"
#include "core/logging.h"
#include "store/safety_copies.h"

namespace nuvra {

namespace {

auto log() { return logger("portfolio_db"); }

void create_missing_tables(Session& session) {
  session.write([&] {
    for (const auto& table : portfolio_tables()) {
      if (!table_exists(session, table.name)) session.exec(table.create_sql);
    }
  });
}

// Indexes come after the column additions, so an older table has its columns by then. An
// index that still cannot be built (a file from a build this one does not know) is logged
// and skipped: it only speeds reads up.
void create_missing_indexes(Session& session) {
  session.write([&] {
    for (const auto& table : portfolio_tables()) {
      for (const auto& index : table.index_sqls) {
        try {
          session.exec(index);
        } catch (const DatabaseError& error) {
          log()->warn("portfolio db: index skipped on {}: {}", table.name, error.what());
        }
      }
    }
  });
}

// The additions of one table form one transaction.
void add_missing_columns(Session& session) {
  std::vector<std::string> tables;
  for (const auto& addition : column_additions()) {
    if (tables.empty() || tables.back() != addition.table) tables.push_back(addition.table);
  }
  for (const auto& table : tables) {
    session.write([&] {
      if (!table_exists(session, table)) return;
      for (const auto& addition : column_additions()) {
        if (addition.table != table || column_exists(session, table, addition.column)) continue;
        // Identifiers come from the program's own constant list, never from input.
        session.exec("ALTER TABLE " + table + " ADD COLUMN " + addition.column + " " + addition.definition);
        log()->info("portfolio db: added column {}.{}", table, addition.column);
      }
    });
  }
}

int read_or_create_version(Session& session) {
  return session.write([&] {
    session.exec("CREATE TABLE IF NOT EXISTS schema_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL)");
    auto select = session.prepare("SELECT version FROM schema_version WHERE id = 1");
    if (select.step()) return static_cast<int>(select.get_int("version"));
    session.exec("INSERT INTO schema_version (id, version) VALUES (1, 0)");
    return 0;
  });
}

bool database_holds_tables(Session& session) {
  auto tables = session.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1");
  return tables.step();
}

bool database_holds_rows(Session& session) {
  auto tables = session.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> 'schema_version'");
  while (tables.step()) {
    std::string name = tables.get_text("name");
    std::string quoted = "\"";
    for (char c : name) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    auto any = session.prepare("SELECT 1 FROM " + quoted + " LIMIT 1");
    if (any.step()) return true;
  }
  return false;
}

}  // namespace

bool table_exists(Session& session, const std::string& table) {
  auto statement = session.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  statement.bind(1, table);
  return statement.step();
}

std::vector<std::string> table_columns(Session& session, const std::string& table) {
  std::vector<std::string> columns;
  auto statement = session.prepare("SELECT name FROM pragma_table_info(?)");
  statement.bind(1, table);
  while (statement.step()) columns.push_back(statement.get_text("name"));
  return columns;
}

bool column_exists(Session& session, const std::string& table, const std::string& column) {
  for (const auto& name : table_columns(session, table)) {
    if (name == column) return true;
  }
  return false;
}

InitReport init_db(Database& db, const Clock& clock) {
  // The file stays in place from the version read to the last migration: a restore or a
  // data-source switch in between would have the migrations run on another file from a
  // version read on this one.
  Database::FileHold hold = db.hold_file();
  InitReport report;
  fs::path path = db.bound_path();
  db.create_file();  // the one place a database file is created (in WAL mode)
  bool created_now = false;
  {
    Session session = db.session();
    // SQLite gives a WAL and shared-memory file created later the main file's permissions.
    for (const char* suffix : {"", "-wal", "-shm"}) make_private(path.string() + suffix);
    created_now = !database_holds_tables(session);
    create_missing_tables(session);
    if (table_exists(session, "holdings")) add_missing_columns(session);
    create_missing_indexes(session);
    report.from_version = read_or_create_version(session);
  }
  report.to_version = report.from_version;
  if (report.from_version >= SCHEMA_VERSION) {
    log()->info("portfolio db: schema ready at {}", path.string());
    return report;
  }

  bool copy_ok = false;
  // A file created a moment ago holds nothing a copy could save: its migrations (no-ops
  // on new tables, or tables they add) just stamp it at the current version.
  if (!created_now) db.checkpoint_wal();
  if (!created_now && fs::exists(path)) {
    try {
      char suffix[64];
      std::snprintf(suffix, sizeof suffix, "-v%d-to-v%d-", report.from_version, SCHEMA_VERSION);
      fs::path copy = history_copy_path(path, "premigrate-" + path.stem().string() + suffix + file_stamp(clock.local_now()));
      copy_database(path, copy);
      report.premigration_copy = copy.filename().string();
      copy_ok = true;
      log()->info("portfolio db: pre-migration backup → {}", report.premigration_copy);
    } catch (const std::exception& error) {
      log()->error("portfolio db: pre-migration backup failed: {}", error.what());
    }
  }

  Session session = db.session();
  bool holds_rows = !copy_ok && database_holds_rows(session);
  const auto& steps = migrations();
  for (int version = report.from_version; version < SCHEMA_VERSION; ++version) {
    const Migration& migration = steps.at(static_cast<std::size_t>(version));
    if (holds_rows && migration.destructive) {
      // Without a copy to return to, a migration that drops columns or rows would lose data for good.
      log()->error("portfolio db: migration v{} → v{} removes data and no pre-migration copy exists; "
                   "stopping at v{} until a copy can be taken",
                   version, version + 1, version);
      report.halted_before_destructive = true;
      break;
    }
    log()->info("portfolio db: migrating v{} → v{}", version, version + 1);
    session.write([&] {
      migration.run(session, clock);
      auto update = session.prepare("UPDATE schema_version SET version = ? WHERE id = 1");
      update.bind(1, version + 1).run();
    });
    report.to_version = version + 1;
  }
  if (report.to_version == SCHEMA_VERSION) {
    log()->info("portfolio db: migrations complete (v{})", SCHEMA_VERSION);
  }
  log()->info("portfolio db: schema ready at {}", path.string());
  return report;
}

}  // namespace nuvra
