// The fixed sector tables: well-known ETFs, Thai funds, the fallback by asset type, and
// the classification of one fund position by company name or name pattern.
//
// Contract: pure look-ups; a position name is matched lower-cased and trimmed, company keys
// as substrings in table order, then the name patterns in order (case-insensitive, on at
// most the first 200 bytes of the name, so a long upstream name cannot exhaust the stack).
#pragma once

#include <optional>
#include <string>

namespace nuvra {

std::optional<std::string> etf_sector(const std::string& symbol);
std::optional<std::string> thai_fund_sector(const std::string& symbol);
std::string fallback_sector(const std::string& asset_type);

struct PositionSector {
  std::string sector;  // empty when unknown
  std::string source;  // "company_map", "fund_pattern" or "unknown"
};
PositionSector classify_position(const std::string& name);

bool is_equity_type(const std::string& asset_type);

}  // namespace nuvra
