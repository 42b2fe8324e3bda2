/*
 * Gives out holding ids that rise and are not reused after deletions, by recording the highest one
 * in a table.
 */
#include "store/holding_ids.h"

#include <algorithm>

namespace nuvra {

std::int64_t next_holding_id(Session& session) {
  session.exec("CREATE TABLE IF NOT EXISTS id_high_water (name TEXT PRIMARY KEY, top INTEGER NOT NULL)");
  // SQLite's MAX with several arguments is NULL if one is NULL, hence each COALESCE; 4, 9, 7 and 8
  // give 10.
  auto highest = session.prepare(
      "SELECT MAX(COALESCE((SELECT MAX(id) FROM holdings), 0), "
      "COALESCE((SELECT MAX(holding_id) FROM holding_snapshot), 0), "
      "COALESCE((SELECT MAX(holding_id) FROM transactions), 0), "
      "COALESCE((SELECT top FROM id_high_water WHERE name = 'holdings'), 0)) AS top");
  highest.step();
  std::int64_t next = std::max<std::int64_t>(highest.get_int("top"), 0) + 1;
  auto record = session.prepare(
      "INSERT INTO id_high_water (name, top) VALUES ('holdings', ?) ON CONFLICT (name) DO UPDATE SET top = excluded.top");
  record.bind(1, next).run();
  return next;
}

}  // namespace nuvra
