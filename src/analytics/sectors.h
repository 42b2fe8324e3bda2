// Sector labels of holdings: the user's overrides and a 30-day label cache in
// sector_meta.json (active data folder), the offline chain (health score: no network, no
// write) and the full chain (breakdown and refresh), the look-through of a Thai fund's
// top five positions, and the breakdown by sector.
//
// Contract:
// - sector_meta.json is {symbol_cache, holding_override}; absent or unreadable means both
//   empty (an unreadable file is kept aside as "<name>.corrupt-<stamp>" at the next write).
//   A cache entry is fresh while it is less than 30 whole days old.
// - The offline chain: override -> fresh cache -> ETF table -> Thai fund table (funds) ->
//   fallback by type.
// - The full chain adds the look-through (funds with a project id; a dominant sector of at
//   least 60 % of the top five with at most 40 % unknown) before the Thai fund table and the
//   Yahoo Finance profile (US/SG shares) after it; upstream failures are logged and the
//   chain goes on. Labels found by one breakdown or refresh are saved in one write at its
//   end, merged into the file as it is then.
// - Deleting a holding drops its override (holding ids can be reused).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "context/app.h"
#include "core/json.h"
#include "valuation/holding_view.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

inline constexpr int SECTOR_CACHE_FRESH_DAYS = 30;
inline constexpr std::size_t SECTOR_LABEL_MAX = 100;

Json read_sector_meta(App& app);
// Names sector_meta.json's present content (see SideFile::version).
std::string sector_meta_version(App& app);

struct SectorLabel {
  std::string sector;
  std::string source;
};

// The labels of a sector_meta object indexed for look-ups: the overrides by holding id and
// the cache entries that are fresh now by symbol (freshness judged once, when indexed).
class SectorLabels {
 public:
  SectorLabels(App& app, const Json& meta);
  std::optional<SectorLabel> override_for(std::int64_t holding_id) const;
  std::optional<SectorLabel> cached(const std::string& symbol) const;
  void remember(const std::string& symbol, SectorLabel label) { fresh_[symbol] = std::move(label); }

 private:
  std::unordered_map<std::int64_t, std::string> overrides_;
  std::unordered_map<std::string, SectorLabel> fresh_;
};

// The offline chain over labels indexed once by the caller.
SectorLabel resolve_sector_offline(const Holding& holding, const SectorLabels& labels);

Json lookthrough_for_fund(App& app, const std::string& proj_id, const std::optional<std::string>& fund_class = {});
// GET /funds/{id}/lookthrough: 404 for an unknown holding, 400 without a project id.
Json holding_lookthrough(App& app, Session& session, std::int64_t holding_id);

// Over these views; `asked_outside` is set when a label came from (or was missing at)
// Yahoo Finance, so the same breakdown may come out differently next time.
Json sector_breakdown(App& app, Session& session, const ViewsEntry& views, bool& asked_outside);
Json refresh_sectors(App& app, Session& session);
Json set_sector_override(App& app, Session& session, std::int64_t holding_id, const Json& body);
Json delete_sector_override(App& app, std::int64_t holding_id);

}  // namespace nuvra
