// Tax shelters: which Thai tax-advantaged scheme each holding belongs to and until when it
// is locked, kept in tax_meta.json ({"by_holding_id": {"<id>": {shelter, lock_until}}}) in
// the active data folder.
//
// Contract:
// - SHELTER_RULES is the scheme table (code, min_years shown only, label); a holding
//   without an entry is "none".
// - Reading never fails on stored content: a code not in the table counts as "none" and a
//   lock_until that is not an ISO date as no lock date (the holding stays locked, without a
//   countdown or alert); each is logged as a warning.
// - shelter_rows: one row per view, locked first, then by days_until_unlock ascending with a
//   missing or zero count sorting as 9,999,999 (stable otherwise). A scheme without a lock
//   date stays locked; "none" and a date on or before today are unlocked.
// - put_shelter refuses an unknown code (400) and a lock_until that is neither null nor an
//   ISO date (422) before touching the file; it answers the whole file as written. The
//   holding is not looked up.
// - The holding-deleted hook drops the holding's entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/dates.h"
#include "core/json.h"
#include "valuation/holding_view_list.h"

namespace nuvra {

struct ShelterRule {
  const char* code;
  int min_years;
  const char* label;
};

const std::vector<ShelterRule>& shelter_rules();
const ShelterRule* find_shelter_rule(const std::string& code);

struct ShelterRow {
  std::int64_t holding_id = 0;
  std::string symbol;
  std::string name;
  std::string asset_type;
  std::string shelter = "none";
  std::string shelter_label;
  std::optional<CivilDate> lock_until;
  std::optional<std::int64_t> days_until_unlock;
  bool unlocked = true;
  bool us_withholding_15pct = false;
};

// The stored side file with its by_holding_id object guaranteed.
Json read_tax_meta(App& app);
std::vector<ShelterRow> shelter_rows(App& app, const HoldingViewList& views, CivilDate today);
Json shelter_row_json(const ShelterRow& row);
Json shelter_status(App& app, const HoldingViewList& views, CivilDate today);
Json put_shelter(App& app, std::int64_t holding_id, const Json& body);

}  // namespace nuvra
