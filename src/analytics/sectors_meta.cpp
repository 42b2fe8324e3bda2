// sector_meta.json: the user's overrides and the label cache, and the offline chain that
// reads them without touching the network or the file again.
#include <chrono>

#include "analytics/sectors.h"
#include "analytics/sectors_meta.h"
#include "analytics/sectors_tables.h"
#include "core/dates.h"
#include "valuation/holding_lifecycle.h"

namespace nuvra {

const SideFile& sector_meta_file() {
  static const SideFile file("sector_meta.json",
                             Json{{"symbol_cache", Json::object()}, {"holding_override", Json::object()}});
  return file;
}

void ensure_meta_shape(Json& meta) {
  for (const char* key : {"symbol_cache", "holding_override"}) {
    if (!meta.contains(key) || !meta[key].is_object()) meta[key] = Json::object();
  }
}

Json read_sector_meta(App& app) {
  Json meta = sector_meta_file().read(app.current_data_dir());
  ensure_meta_shape(meta);
  return meta;
}

std::optional<SectorLabel> override_label(const Json& meta, std::int64_t holding_id) {
  const Json* label = json_member(meta["holding_override"], std::to_string(holding_id));
  if (label && label->is_string()) return SectorLabel{label->get<std::string>(), "override"};
  return std::nullopt;
}

std::optional<SectorLabel> fresh_cached_label(App& app, const Json& meta, const std::string& symbol) {
  const Json* entry = json_member(meta["symbol_cache"], symbol);
  if (!entry || !entry->is_object()) return std::nullopt;
  auto sector = member_text(*entry, "sector");
  auto fetched_text = member_text(*entry, "fetched_at");
  if (!sector || !fetched_text) return std::nullopt;
  auto fetched = parse_db_timestamp(*fetched_text);
  if (!fetched) return std::nullopt;
  auto age = app.clock().now() - *fetched;
  if (age < std::chrono::seconds(0)) return std::nullopt;
  if (std::chrono::floor<date::days>(age).count() >= SECTOR_CACHE_FRESH_DAYS) return std::nullopt;
  return SectorLabel{*sector, member_text(*entry, "source").value_or("cache")};
}

Json cache_entry(App& app, const std::string& sector, const std::string& source) {
  return Json{{"sector", sector}, {"source", source}, {"fetched_at", iso_timestamp_utc(app.clock().now()) + "+00:00"}};
}

SectorLabel resolve_sector_offline(App& app, const Holding& holding, const Json& meta) {
  if (auto label = override_label(meta, holding.id)) return *label;
  if (auto label = fresh_cached_label(app, meta, holding.symbol)) return *label;
  if (auto sector = etf_sector(holding.symbol)) return {*sector, "special_etf"};
  if (holding.asset_type == "mutual_fund") {
    if (auto sector = thai_fund_sector(holding.symbol)) return {*sector, "thai_mf_default"};
  }
  return {fallback_sector(holding.asset_type), "fallback"};
}

void save_new_labels(App& app, const Json& labels) {
  if (labels.empty()) return;
  sector_meta_file().update(app.current_data_dir(), app.clock(), [&](Json& meta) {
    ensure_meta_shape(meta);
    for (const auto& [symbol, entry] : labels.items()) meta["symbol_cache"][symbol] = entry;
  });
}

namespace {

// A reused holding id must not inherit the label its previous holder was given.
const HoldingDeletedRegistration drop_override{
    {60, "sector override", [](App& app, Session&, std::int64_t holding_id) {
       std::string key = std::to_string(holding_id);
       if (!read_sector_meta(app)["holding_override"].contains(key)) return;
       sector_meta_file().update(app.current_data_dir(), app.clock(), [&](Json& meta) {
         ensure_meta_shape(meta);
         meta["holding_override"].erase(key);
       });
     }}};

}  // namespace
}  // namespace nuvra
