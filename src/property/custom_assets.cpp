/*
 * Reads, writes and renders custom assets, and keeps the links that point at them consistent.
 * Creating and updating go through the shared ledger row helpers, while deleting has its own
 * sequence because other rows may refer to the asset. A link is a pair of type and id, so queries
 * always match both: a holding and a custom asset may share the same number.
 */
#include "property/custom_assets.h"

#include "ledgers/calendar.h"
#include "ledgers/ledger_rows.h"

namespace nuvra {

Json custom_asset_json(const CustomAsset& asset, const LinkLabels& labels) {
  Json json = Json::object();
  json["id"] = asset.id;
  json["ext_id"] = asset.ext_id;
  json["name"] = asset.name;
  json["value_thb"] = asset.value_thb;
  json["income_monthly"] = row_columns::to_json(asset.income_monthly);
  json["notes"] = row_columns::to_json(asset.notes);
  // Anything but a stored object is shown as {}, so clients can read keys without checking the
  // type first.
  json["custom_fields"] = asset.custom_fields && asset.custom_fields->is_object() ? *asset.custom_fields : Json::object();
  json["custom_reminders"] =
      asset.custom_reminders && asset.custom_reminders->is_object() ? *asset.custom_reminders : Json::object();
  json["linked_type"] = row_columns::to_json(asset.linked_type);
  json["linked_id"] = row_columns::to_json(asset.linked_id);
  json["linked_label"] = labels.label(asset.linked_type, asset.linked_id);
  // Comparing with a filled optional makes an unset value count as true.
  json["include_in_networth"] = asset.include_in_networth != std::optional<bool>(false);
  json["is_active"] = asset.is_active;
  return json;
}

// Inactive assets are listed too, with or without the extension filter, unlike in the linked and
// link-target queries.
std::vector<CustomAsset> list_custom_assets(Session& session, const std::optional<std::string>& ext_id) {
  if (ext_id) return select_rows<CustomAsset>(session, "WHERE ext_id = ? ORDER BY id", *ext_id);
  return select_rows<CustomAsset>(session, "ORDER BY id");
}

std::vector<CustomAsset> linked_custom_assets(Session& session, const std::string& linked_type, std::int64_t linked_id) {
  return select_rows<CustomAsset>(session, "WHERE is_active = 1 AND linked_type = ? AND linked_id = ? ORDER BY name, id",
                                  linked_type, linked_id);
}

Json custom_asset_link_targets(Session& session, std::optional<std::int64_t> exclude_id) {
  Json items = Json::array();
  for (const auto& holding :
       select_rows<Holding>(session, "WHERE asset_type = 'real_estate' ORDER BY display_name, id")) {
    items.push_back(
        Json{{"type", "holding"}, {"id", holding.id}, {"label", holding.display_name}, {"group", "อสังหาริมทรัพย์"}});
  }
  for (const auto& asset : select_rows<CustomAsset>(session, "WHERE is_active = 1 ORDER BY name, id")) {
    // When an id to exclude is given, that asset is left out, so an asset being edited is not
    // offered as its own link target.
    if (exclude_id && asset.id == *exclude_id) continue;
    items.push_back(Json{
        {"type", "custom_asset"}, {"id", asset.id}, {"label", asset.name}, {"group", "ส่วนเสริม · " + asset.ext_id}});
  }
  return Json{{"items", std::move(items)}};
}

CustomAsset create_custom_asset(App& app, Session& session, const Json& request) {
  return create_ledger_row<CustomAsset>(app, session, request, Invalidate::yes);
}

CustomAsset update_custom_asset(App& app, Session& session, std::int64_t id, const Json& request) {
  return update_ledger_row<CustomAsset>(app, session, id, request, Invalidate::yes);
}

void delete_custom_asset(App& app, Session& session, std::int64_t id) {
  session.write([&] {
    // The row is looked up inside the write and before anything is removed, so the lookup and the
    // deletions belong to one unit of work.
    CustomAsset asset = require_ledger_row<CustomAsset>(session, id);
    session.prepare("DELETE FROM expense WHERE linked_type = 'custom_asset' AND linked_id = ?").bind(1, id).run();
    // Assets that pointed here survive with both link columns cleared together, since a type
    // without an id, or the reverse, would name nothing. Their updated_at moves as well, because
    // the rows have changed.
    session
        .prepare("UPDATE custom_asset SET linked_type = NULL, linked_id = NULL, updated_at = ? "
                 "WHERE linked_type = 'custom_asset' AND linked_id = ?")
        .bind(1, db_timestamp(app.clock().now()))
        .bind(2, id)
        .run();
    delete_row(session, asset);
  });
  // Runs once the write has returned. If the write throws, this is not reached and the caches are
  // left as they were.
  after_ledger_write(app, Invalidate::yes);
}

}  // namespace nuvra
