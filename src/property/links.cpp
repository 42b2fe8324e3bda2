#include "property/links.h"

#include "core/dates.h"

namespace nuvra {

int clear_links_to(App& app, Session& session, LinkingTable table, const std::string& linked_type,
                   std::int64_t linked_id) {
  // The table name comes from this switch only, never from input.
  const char* name = table == LinkingTable::custom_asset ? "custom_asset" : "expense";
  auto statement = session.prepare(std::string("UPDATE ") + name +
                                   " SET linked_type = NULL, linked_id = NULL, updated_at = ? "
                                   "WHERE linked_type = ? AND linked_id = ?");
  statement.bind(1, db_timestamp(app.clock().now())).bind(2, linked_type).bind(3, linked_id);
  return statement.run();
}

}  // namespace nuvra
