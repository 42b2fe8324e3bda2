#include "property/links.h"

namespace nuvra {
namespace {

std::map<std::int64_t, std::string> names(Session& session, const char* sql) {
  std::map<std::int64_t, std::string> found;
  auto statement = session.prepare(sql);
  while (statement.step()) found[statement.get_int("id")] = statement.get_text("label");
  return found;
}

}  // namespace

LinkLabels::LinkLabels(Session& session)
    : holdings_(names(session, "SELECT id, display_name AS label FROM holdings")),
      custom_assets_(names(session, "SELECT id, name AS label FROM custom_asset")) {}

Json LinkLabels::label(const std::optional<std::string>& linked_type,
                       const std::optional<std::int64_t>& linked_id) const {
  if (!linked_type || !linked_id) return nullptr;
  const auto* table = *linked_type == "holding" ? &holdings_ : *linked_type == "custom_asset" ? &custom_assets_ : nullptr;
  if (!table) return nullptr;
  auto found = table->find(*linked_id);
  return found == table->end() ? Json(nullptr) : Json(found->second);
}

}  // namespace nuvra
