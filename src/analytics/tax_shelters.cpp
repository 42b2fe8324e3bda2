/*
 * Keeps one shelter record per holding in a JSON side file and joins those records with the
 * holding views into sorted rows. Reading is lenient: stored_shelter turns bad content into
 * defaults, so shelter_rows can look up each code without a check. Writing is strict: put_shelter
 * validates first and then replaces the entry. The delete hook and put_shelter both change the
 * file through the update callback, keyed by the holding id in decimal text.
 */
#include "analytics/tax_shelters.h"

#include <algorithm>

#include "analytics/tax_codes.h"
#include "core/logging.h"
#include "settings/side_file.h"
#include "valuation/holding_lifecycle.h"

namespace nuvra {
namespace {

constexpr std::int64_t NO_COUNTDOWN_SORT = 9'999'999;

// Built on the first call and shared by reading, put_shelter and the delete hook, so all of them
// use the same file name and default document.
const SideFile& tax_meta_file() {
  static const SideFile file("tax_meta.json", Json{{"by_holding_id", Json::object()}});
  return file;
}

// Also replaces a by_holding_id of the wrong kind, such as an array, because looking up a text key
// in it would throw.
void ensure_by_holding(Json& document) {
  if (!document.contains("by_holding_id") || !document["by_holding_id"].is_object()) {
    document["by_holding_id"] = Json::object();
  }
}

// The stored entry read leniently: bad codes and dates are logged and read as absent.
struct StoredShelter {
  std::string code = "none";
  std::optional<CivilDate> lock_until;
};

StoredShelter stored_shelter(const Json& entry, const std::string& key) {
  StoredShelter stored;
  auto code = member_text(entry, "shelter");
  if (code && find_shelter_rule(*code)) {
    stored.code = *code;
  } else if (code || json_member(entry, "shelter")) {
    // Reached too when the key is present but yields no text. An entry without the key is plainly
    // "none" and logs nothing.
    logger("analytics")->warn("tax_meta.json: holding {} has an unknown shelter code; read as none", key);
  }
  // A null lock_until is the normal way to say "no date", as put_shelter writes it, so only other
  // unreadable values are logged.
  const Json* lock = json_member(entry, "lock_until");
  if (lock && !lock->is_null()) {
    auto text = json_text(*lock);
    stored.lock_until = text ? parse_iso_date(*text) : std::nullopt;
    if (!stored.lock_until) logger("analytics")->warn("tax_meta.json: holding {} has an unreadable lock_until; ignored", key);
  }
  return stored;
}

std::string name_of(const Holding& holding) { return holding.display_name.empty() ? holding.symbol : holding.display_name; }

// A side file is not rolled back with the delete, so this hook runs after every hook that
// touches the database (whose failure would roll the delete back); only the holding's own
// row is deleted after it. An entry left behind would otherwise pass to a new holding that
// is given the same id.
const HoldingDeletedRegistration drop_shelter_entry{
    {970, "tax shelter entry", [](App& app, Session&, std::int64_t holding_id) {
       const std::string key = std::to_string(holding_id);
       fs::path folder = app.current_data_dir();
       if (!json_member(read_tax_meta(app)["by_holding_id"], key)) return;  // leave the file alone
       tax_meta_file().update(folder, app.clock(), [&](Json& document) {
         // The callback gets its own document, not the one checked above, so its shape is ensured
         // again. Erasing a key that has gone meanwhile does nothing.
         ensure_by_holding(document);
         document["by_holding_id"].erase(key);
       });
     }}};

}  // namespace

// Callers keep pointers into this vector, which stays unchanged until the program ends. "none"
// must remain in it: it is the default code of a row and the fallback of stored_shelter, and
// shelter_rows looks up its label.
const std::vector<ShelterRule>& shelter_rules() {
  static const std::vector<ShelterRule> rules = {
      {"LTF", 5, "Long-term Equity Fund (legacy)"},
      {"RMF", 5, "Retirement Mutual Fund · ถือถึงอายุ ≥55"},
      {"SSF", 10, "Super Savings Fund · lock 10 ปี"},
      {"TESG", 8, "Thai ESG Fund · lock 8 ปี (post-2023)"},
      {"PVD", 5, "Provident Fund · ตามเงื่อนไขจ้างงาน"},
      {"none", 0, "No shelter"},
  };
  return rules;
}

// The match is exact, case included: "rmf" does not find "RMF" and gives null.
const ShelterRule* find_shelter_rule(const std::string& code) {
  for (const auto& rule : shelter_rules()) {
    if (code == rule.code) return &rule;
  }
  return nullptr;
}

// The caller gets its own copy; changing it does not change the file.
Json read_tax_meta(App& app) {
  Json document = tax_meta_file().read(app.current_data_dir());
  ensure_by_holding(document);
  return document;
}

std::vector<ShelterRow> shelter_rows(App& app, const HoldingViewList& views, CivilDate today) {
  Json meta = read_tax_meta(app);
  // Refers into meta, which therefore has to stay alive for the whole loop.
  const Json& by_holding = meta["by_holding_id"];
  std::vector<ShelterRow> rows;
  rows.reserve(views.size());
  for (const auto& view : views) {
    const Holding& holding = view.holding;
    ShelterRow row;
    row.holding_id = holding.id;
    row.symbol = holding.symbol;
    row.name = name_of(holding);
    row.asset_type = holding.asset_type;
    const std::string key = std::to_string(holding.id);
    if (const Json* entry = json_member(by_holding, key)) {
      StoredShelter stored = stored_shelter(*entry, key);
      row.shelter = stored.code;
      row.lock_until = stored.lock_until;
    }
    // The lookup cannot give null here: the code is either one stored_shelter found in the table
    // or "none".
    row.shelter_label = find_shelter_rule(row.shelter)->label;
    if (row.lock_until) row.days_until_unlock = days_between(today, *row.lock_until);
    // With today 10 March, an RMF locked until 15 March has 5 days and is locked; until 10 March
    // it has 0 and is unlocked. Without a date the count is empty and it stays locked. "none" is
    // unlocked even with a future date, though its countdown is still given.
    row.unlocked = row.shelter == "none" || (row.days_until_unlock && *row.days_until_unlock <= 0);
    row.us_withholding_15pct = holding.asset_type == "us_equity";
    rows.push_back(std::move(row));
  }
  auto sort_days = [](const ShelterRow& row) {
    // Among unlocked rows, past dates are negative and so come first: -30, then -2, then those
    // with a zero or missing count.
    return row.days_until_unlock && *row.days_until_unlock != 0 ? *row.days_until_unlock : NO_COUNTDOWN_SORT;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const ShelterRow& a, const ShelterRow& b) {
    if (a.unlocked != b.unlocked) return !a.unlocked;
    return sort_days(a) < sort_days(b);
  });
  return rows;
}

Json shelter_row_json(const ShelterRow& row) {
  return Json{{"holding_id", row.holding_id},
              {"symbol", row.symbol},
              {"name", row.name},
              {"asset_type", row.asset_type},
              {"shelter", row.shelter},
              {"shelter_label", row.shelter_label},
              {"lock_until", row.lock_until ? Json(iso_date(*row.lock_until)) : Json(nullptr)},
              {"days_until_unlock", row.days_until_unlock ? Json(*row.days_until_unlock) : Json(nullptr)},
              {"unlocked", row.unlocked},
              {"us_withholding_15pct", row.us_withholding_15pct}};
}

Json shelter_status(App& app, const HoldingViewList& views, CivilDate today) {
  Json holdings = Json::array();
  for (const auto& row : shelter_rows(app, views, today)) holdings.push_back(shelter_row_json(row));
  Json shelters = Json::object();
  for (const auto& rule : shelter_rules()) shelters[rule.code] = Json{{"min_years", rule.min_years}, {"label", rule.label}};
  return Json{{"holdings", std::move(holdings)}, {"shelters", std::move(shelters)}};
}

Json put_shelter(App& app, std::int64_t holding_id, const Json& body) {
  // The entry is replaced, not merged: a body with only lock_until sets the shelter to "none", and
  // an empty object also clears the date.
  Json shelter = body.contains("shelter") ? body["shelter"] : Json("none");
  if (!shelter.is_string() || !find_shelter_rule(shelter.get<std::string>())) {
    // A value that is not a string is shown as its JSON text, since get<std::string>() would throw
    // on it.
    std::string shown = shelter.is_string() ? shelter.get<std::string>() : dump_json(shelter);
    analytics_refuse(400, "invalid shelter: " + shown, INVALID_SHELTER);
  }
  Json lock_until = body.contains("lock_until") ? body["lock_until"] : Json(nullptr);
  if (!lock_until.is_null()) {
    auto text = json_text(lock_until);
    auto day = text ? parse_iso_date(*text) : std::nullopt;
    if (!day) throw ValidationError(field_errors::type_error(Json{"body", "lock_until"}, "date_parsing"));
    // Stores the date as iso_date writes it, not as the client sent it.
    lock_until = iso_date(*day);
  }
  return tax_meta_file().update(app.current_data_dir(), app.clock(), [&](Json& document) {
    ensure_by_holding(document);
    document["by_holding_id"][std::to_string(holding_id)] = Json{{"shelter", shelter}, {"lock_until", lock_until}};
  });
}

}  // namespace nuvra
