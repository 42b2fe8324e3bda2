/*
 * Clears the links to a row that is going away, and turns stored links into display names.
 * Clearing is a single UPDATE, while LinkLabels reads both name tables on construction and answers
 * from memory, so it does not see later renames.
 */
#include "property/links.h"

#include "core/dates.h"

namespace nuvra {
namespace {

// The query must return columns called id and label, hence the aliases in the constructor below.
std::map<std::int64_t, std::string> names(Session& session, const char* sql) {
  std::map<std::int64_t, std::string> found;
  auto statement = session.prepare(sql);
  while (statement.step()) found[statement.get_int("id")] = statement.get_text("label");
  return found;
}

}  // namespace

int clear_links_to(App& app, Session& session, LinkingTable table, const std::string& linked_type,
                   std::int64_t linked_id) {
  // The table name comes from this switch only, never from input.
  const char* name = table == LinkingTable::custom_asset ? "custom_asset" : "expense";
  // The name is joined into the text because SQL parameters can stand for values, not for tables.
  auto statement = session.prepare(std::string("UPDATE ") + name +
                                   " SET linked_type = NULL, linked_id = NULL, updated_at = ? "
                                   "WHERE linked_type = ? AND linked_id = ?");
  statement.bind(1, db_timestamp(app.clock().now())).bind(2, linked_type).bind(3, linked_id);
  return statement.run();
}

LinkLabels::LinkLabels(Session& session)
    : holdings_(names(session, "SELECT id, display_name AS label FROM holdings")),
      custom_assets_(names(session, "SELECT id, name AS label FROM custom_asset")) {}

Json LinkLabels::label(const std::optional<std::string>& linked_type,
                       const std::optional<std::int64_t>& linked_id) const {
  if (!linked_type || !linked_id) return nullptr;
  // Any other link type selects no table and ends up as null.
  const auto* table = *linked_type == "holding" ? &holdings_ : *linked_type == "custom_asset" ? &custom_assets_ : nullptr;
  if (!table) return nullptr;
  auto found = table->find(*linked_id);
  return found == table->end() ? Json(nullptr) : Json(found->second);
}

}  // namespace nuvra
