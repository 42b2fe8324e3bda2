/*
 * Keeps a random token and a counter in the one row of table data_version: reads try a plain
 * SELECT and create the row only when it is missing, while bumps go through the same creating
 * helper, so either may come first on a new file.
 */
#include "store/data_version.h"

#include "store/schema.h"

namespace nuvra {
namespace {

// Runs inside the caller's write transaction, so its SELECT finds a row another connection created
// in the meantime and keeps that token.
DataVersion read_or_create(Session& session, Random& random) {
  session.exec("CREATE TABLE IF NOT EXISTS data_version (id INTEGER PRIMARY KEY CHECK (id = 1), "
               "token TEXT NOT NULL, version INTEGER NOT NULL)");
  auto select = session.prepare("SELECT token, version FROM data_version WHERE id = 1");
  if (select.step()) return DataVersion{select.get_text("token"), select.get_int("version")};
  DataVersion created{random.hex(16), 0};
  auto insert = session.prepare("INSERT INTO data_version (id, token, version) VALUES (1, ?, 0)");
  insert.bind(1, created.token).run();
  return created;
}

}  // namespace

Json DataVersion::to_json() const { return Json{{"token", token}, {"version", version}}; }

// A missing or wrongly typed member gives nullopt, never a partly filled version.
std::optional<DataVersion> DataVersion::from_json(const Json& value) {
  const Json* token = json_member(value, "token");
  const Json* version = json_member(value, "version");
  if (!token || !token->is_string() || !version || !version->is_number_integer()) return std::nullopt;
  return DataVersion{token->get<std::string>(), version->get<std::int64_t>()};
}

DataVersion read_data_version(Session& session, Random& random) {
  // A plain read when the row exists: no write lock for the common case.
  if (table_exists(session, "data_version")) {
    auto select = session.prepare("SELECT token, version FROM data_version WHERE id = 1");
    if (select.step()) return DataVersion{select.get_text("token"), select.get_int("version")};
  }
  return session.write([&] { return read_or_create(session, random); });
}

DataVersion bump_data_version(Session& session, Random& random) {
  return session.write([&] {
    DataVersion current = read_or_create(session, random);
    session.exec("UPDATE data_version SET version = version + 1 WHERE id = 1");
    // Mirrors the UPDATE without a second query: a row at 4 becomes 5 and 5 is returned.
    ++current.version;
    return current;
  });
}

}  // namespace nuvra
