// sector_meta.json: the user's overrides and the label cache, and the offline chain that
// reads them without touching the network or the file again.
#include <chrono>

#include "analytics/sectors.h"
#include "analytics/sectors_meta.h"
#include "analytics/sectors_tables.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "valuation/holding_lifecycle.h"

namespace nuvra {

// Keeps sector labels in a side file and gives a holding its label without asking the network. A
// caller reads the file once with read_sector_meta, builds a SectorLabels from it, which leaves
// out stale cache entries, and passes that to resolve_sector_offline for a holding. New labels
// travel the other way, built by cache_entry and merged by save_new_labels. A hook at the end
// removes a holding's override when the holding is deleted.
const SideFile& sector_meta_file() {
  static const SideFile file("sector_meta.json",
                             Json{{"symbol_cache", Json::object()}, {"holding_override", Json::object()}});
  return file;
}

// A member of the wrong type is replaced by an empty object, so its old content is lost; other
// members stay. Callers can then index both without checking their type.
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

std::string sector_meta_version(App& app) { return sector_meta_file().version(app.current_data_dir()); }

namespace {

// Age is counted in whole days: with a limit of N, an entry aged N days less one second is fresh
// and one aged exactly N days is not. Text that does not parse and a time in the future both count
// as stale.
bool is_fresh(App& app, const std::string& fetched_text) {
  auto fetched = parse_db_timestamp(fetched_text);
  if (!fetched) return false;
  auto age = app.clock().now() - *fetched;
  if (age < std::chrono::seconds(0)) return false;
  return std::chrono::floor<date::days>(age).count() < SECTOR_CACHE_FRESH_DAYS;
}

}  // namespace

SectorLabels::SectorLabels(App& app, const Json& meta) {
  if (const Json* overrides = json_member(meta, "holding_override"); overrides && overrides->is_object()) {
    for (const auto& [key, label] : overrides->items()) {
      // JSON keys are text, so "12" becomes id 12. A key that is no integer, or a label that is no
      // string, is skipped and the holding falls through to the later steps.
      auto id = parse_integer(key);
      if (id && label.is_string()) overrides_[*id] = label.get<std::string>();
    }
  }
  if (const Json* cache = json_member(meta, "symbol_cache"); cache && cache->is_object()) {
    for (const auto& [symbol, entry] : cache->items()) {
      auto sector = member_text(entry, "sector");
      auto fetched = member_text(entry, "fetched_at");
      if (sector && fetched && is_fresh(app, *fetched)) {
        fresh_[symbol] = SectorLabel{*sector, member_text(entry, "source").value_or("cache")};
      }
    }
  }
}

std::optional<SectorLabel> SectorLabels::override_for(std::int64_t holding_id) const {
  auto found = overrides_.find(holding_id);
  if (found == overrides_.end()) return std::nullopt;
  return SectorLabel{found->second, "override"};
}

std::optional<SectorLabel> SectorLabels::cached(const std::string& symbol) const {
  auto found = fresh_.find(symbol);
  if (found == fresh_.end()) return std::nullopt;
  return found->second;
}

Json cache_entry(App& app, const std::string& sector, const std::string& source) {
  return Json{{"sector", sector}, {"source", source}, {"fetched_at", iso_timestamp_utc(app.clock().now()) + "+00:00"}};
}

// The first hit wins, so a user's override beats a fresh cached label, which beats the fixed
// tables. GLD with neither override nor cached label gives "Commodity (Gold)" from "special_etf".
SectorLabel resolve_sector_offline(const Holding& holding, const SectorLabels& labels) {
  if (auto label = labels.override_for(holding.id)) return *label;
  if (auto label = labels.cached(holding.symbol)) return *label;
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
       // Looking first spares a file write for a holding that has no override.
       if (!read_sector_meta(app)["holding_override"].contains(key)) return;
       sector_meta_file().update(app.current_data_dir(), app.clock(), [&](Json& meta) {
         ensure_meta_shape(meta);
         meta["holding_override"].erase(key);
       });
     }}};

}  // namespace
}  // namespace nuvra
