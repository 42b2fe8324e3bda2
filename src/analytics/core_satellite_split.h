// The core-satellite split: every holding in a "core" bucket (cash, bonds, physical gold,
// broad funds and ETFs) or a "satellite" one (sector and theme funds, single shares, narrow
// regions), by a name heuristic the user can override per holding (holding_meta.json,
// {"bucket_override": {"<id>": "core" | "satellite"}}), against a fixed 75/25 target.
//
// Contract:
// - bucket_of: an override wins ("manual_override"); otherwise ("default_heuristic") cash,
//   thai_bond and gold_physical are core, then the core ETF symbols, then the satellite
//   name patterns on "{display_name} {symbol}", then the core patterns; anything else is
//   satellite. Patterns are case-insensitive and see at most the first 256 bytes.
// - core_satellite_split: rows largest value first; amounts and percentages to 2 decimals;
//   a bucket's mv_thb is the sum of its rounded rows. total_thb is the plain sum (0 for an
//   empty portfolio; the percentage divisor is guarded).
// - set_bucket refuses anything but "core" or "satellite" (400) without writing;
//   clear_bucket answers the removed bucket or null and leaves the file alone when there
//   was none. The holding is not looked up. The holding-deleted hook drops its override.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "valuation/holding_view_list.h"

namespace nuvra {

struct Bucket {
  std::string bucket;  // "core" or "satellite"
  std::string source;  // "manual_override" or "default_heuristic"
};

Bucket heuristic_bucket(const Holding& holding);
Json read_bucket_overrides(App& app);
Json core_satellite_split(App& app, const HoldingViewList& views);
Json set_bucket(App& app, std::int64_t holding_id, const Json& body);
Json clear_bucket(App& app, std::int64_t holding_id);

}  // namespace nuvra
