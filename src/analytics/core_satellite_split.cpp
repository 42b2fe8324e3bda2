/*
 * Divides the holdings into a core and a satellite group, each with its rows, sum and share of the
 * portfolio. A valid override from the side file wins; otherwise asset type, then symbol, then
 * patterns over the name decide. Overrides are keyed by holding id as text, and setting, clearing
 * and deleting must all build that same key. The split reads the file afresh on each call, whereas
 * pattern verdicts are shared by the whole process, which works because they depend on the text
 * alone.
 */
#include "analytics/core_satellite_split.h"

#include <algorithm>
#include <mutex>
#include <regex>
#include <shared_mutex>
#include <unordered_map>

#include "analytics/tax_codes.h"
#include "core/numbers.h"
#include "settings/side_file.h"
#include "valuation/holding_lifecycle.h"

namespace nuvra {
namespace {

// std::regex backtracks recursively: a look-ahead with ".*" over a very long name could
// exhaust the stack, so the patterns only ever see this much of the text.
constexpr std::size_t MAX_PATTERN_TEXT = 256;

const SideFile& holding_meta_file() {
  static const SideFile file("holding_meta.json", Json{{"bucket_override", Json::object()}});
  return file;
}

// Replaces a missing or wrongly typed entry, such as a list, with an empty object, so that callers
// can index and erase by key without the JSON library throwing.
void ensure_overrides(Json& document) {
  if (!document.contains("bucket_override") || !document["bucket_override"].is_object()) {
    document["bucket_override"] = Json::object();
  }
}

std::vector<std::regex> compiled(std::initializer_list<const char*> patterns) {
  std::vector<std::regex> result;
  for (const char* pattern : patterns) result.emplace_back(pattern, std::regex::ECMAScript | std::regex::icase);
  return result;
}

const std::vector<std::regex>& satellite_patterns() {
  // The first pattern matches "tech" only when "global" does not follow it. "Global Technology" is
  // therefore satellite, while "Tech Global Fund" slips past this list and becomes core through
  // the "global" pattern below.
  static const std::vector<std::regex> patterns = compiled({
      R"(\btech(?!.*global))",
      R"(\brobo|\brobotics\b)",
      R"(\bai\b|\bartificial)",
      R"(\bdata\s*cent|\bsemiconductor\b)",
      R"(\binfra(?:structure)?\b|\bgrid\b)",
      R"(\bjp(?:top)?\b|\bjapan\s*top)",
      R"(\bbiotech\b|\bhealth\b)",
      R"(\benergy\b|\boil\b|\bgold\b)",
      R"(\breit\b|\bproperty\b)",
      R"(\bsmall\s*cap\b|\bmid\s*cap\b)",
      R"(\bemerging\b|\bchina\b|\bvietnam\b)",
      R"(\bsea\b|\bbtp\b)",
  });
  return patterns;
}

const std::vector<std::regex>& core_patterns() {
  static const std::vector<std::regex> patterns = compiled({
      R"(s\s*&\s*p\s*500)",
      R"(\bsp500\b)",
      R"(\bworld\b)",
      R"(\bglobal(?!\s*tech))",
      R"(\bbroad\b|\btotal\s*market\b)",
      R"(\bindex\b)",
      R"(\bincome\b)",
      R"(\bdividend\b|\bgincome\b)",
      R"(\bgqg\b|\bquality\b)",
      R"(\bbalanced\b)",
      R"(\beq\s*-\s*all|\ball\s*country\b)",
  });
  return patterns;
}

bool any_match(const std::vector<std::regex>& patterns, const std::string& text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::regex& pattern) { return std::regex_search(text, pattern); });
}

// The pattern verdict of a name text. std::regex costs tens of microseconds per search, and
// the same few hundred names come back on every request, so verdicts are remembered
// (process-wide; the set is cleared when it grows past any real portfolio).
std::string pattern_bucket(const std::string& text) {
  constexpr std::size_t MAX_REMEMBERED = 20000;
  static std::shared_mutex mutex;
  static std::unordered_map<std::string, std::string> remembered;
  {
    // Readers share the lock, and the verdict is copied out while it is held, so a later clear
    // cannot pull the string away.
    std::shared_lock lock(mutex);
    auto found = remembered.find(text);
    if (found != remembered.end()) return found->second;
  }
  // Satellite is tested first, so "China Index", which matches both lists, is satellite; a name
  // matching neither is satellite too. The searches run without the lock. Two threads may work out
  // the same name at once, but they reach the same verdict and emplace keeps the first.
  std::string bucket = any_match(satellite_patterns(), text) ? "satellite"
                       : any_match(core_patterns(), text)    ? "core"
                                                             : "satellite";
  std::unique_lock lock(mutex);
  if (remembered.size() >= MAX_REMEMBERED) remembered.clear();
  remembered.emplace(text, bucket);
  return bucket;
}

double round2(double value) { return round_to(value, 2); }
// Keeps an unknown profit or loss as null, distinct from a real 0.
Json rounded_or_null(const std::optional<double>& value) { return value ? Json(round2(*value)) : Json(nullptr); }

Json bucket_json(std::vector<Json> rows, double total) {
  // Sorts by the rounded value, largest first; the stable sort leaves equal values in the order of
  // the holding views.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json& a, const Json& b) { return a["mv_thb"].get<double>() > b["mv_thb"].get<double>(); });
  double sum = 0.0;
  // Adds the rounded row values, so the sum agrees with the rows shown but can differ slightly
  // from the total. Three holdings of 0.334 show 0.33 each and sum to 0.99, while the total of
  // 1.002 shows as 1.00.
  for (const auto& row : rows) sum += row["mv_thb"].get<double>();
  std::size_t count = rows.size();
  return Json{{"rows", rows},
              {"mv_thb", round2(sum)},
              {"pct_portfolio", round2(total != 0.0 ? sum / total * 100.0 : 0.0)},
              {"count", count}};
}

// A side file is not rolled back with the delete, so this hook runs after every hook that
// touches the database (whose failure would roll the delete back); only the holding's own
// row is deleted after it. An entry left behind would otherwise pass to a new holding that
// is given the same id.
const HoldingDeletedRegistration drop_bucket_override{
    {980, "bucket override", [](App& app, Session&, std::int64_t holding_id) {
       const std::string key = std::to_string(holding_id);
       // Most deletions would have nothing to drop, and this check spares them a write to the
       // file.
       if (!json_member(read_bucket_overrides(app), key)) return;
       holding_meta_file().update(app.current_data_dir(), app.clock(), [&](Json& document) {
         ensure_overrides(document);
         document["bucket_override"].erase(key);
       });
     }}};

}  // namespace

Bucket heuristic_bucket(const Holding& holding) {
  static const char* const CORE_TYPES[] = {"cash", "thai_bond", "gold_physical"};
  static const char* const CORE_ETFS[] = {"VT", "AGG", "BND", "GLD", "IEF", "SLV", "SPY", "TLT", "ACWI"};
  const std::string source = "default_heuristic";
  for (const char* type : CORE_TYPES) {
    if (holding.asset_type == type) return {"core", source};
  }
  for (const char* symbol : CORE_ETFS) {
    if (holding.symbol == symbol) return {"core", source};
  }
  // The name comes before the symbol, so a display name of 256 bytes or more leaves the symbol out
  // of the match. The cut also bounds the keys pattern_bucket remembers.
  std::string text = (holding.display_name + " " + holding.symbol).substr(0, MAX_PATTERN_TEXT);
  return {pattern_bucket(text), source};
}

Json read_bucket_overrides(App& app) {
  Json document = holding_meta_file().read(app.current_data_dir());
  // Repairs only the copy in memory; reading never writes the file.
  ensure_overrides(document);
  return document["bucket_override"];
}

Json core_satellite_split(App& app, const HoldingViewList& views) {
  Json overrides = read_bucket_overrides(app);
  double total = 0.0;
  // The total must be complete before any row's percentage is worked out. A holding without a
  // market value adds 0 but is still listed.
  for (const auto& view : views) total += view.market_value_thb.value_or(0.0);
  std::vector<Json> core;
  std::vector<Json> satellite;
  for (const auto& view : views) {
    const Holding& holding = view.holding;
    Bucket bucket;
    auto manual = member_text(overrides, std::to_string(holding.id));
    // A stored value other than these two words is ignored, and the heuristic decides as if there
    // were no override.
    if (manual && (*manual == "core" || *manual == "satellite")) {
      bucket = {*manual, "manual_override"};
    } else {
      bucket = heuristic_bucket(holding);
    }
    double value = view.market_value_thb.value_or(0.0);
    Json row = {{"holding_id", holding.id},
                {"symbol", holding.symbol},
                {"display_name", holding.display_name},
                {"asset_type", holding.asset_type},
                {"mv_thb", round2(value)},
                {"pct_portfolio", round2(total != 0.0 ? value / total * 100.0 : 0.0)},
                {"bucket", bucket.bucket},
                {"bucket_source", bucket.source},
                {"pl_thb", rounded_or_null(view.unrealized_pl_thb)},
                {"pl_pct", rounded_or_null(view.unrealized_pl_pct)},
                {"native_ccy", holding.native_ccy}};
    (bucket.bucket == "core" ? core : satellite).push_back(std::move(row));
  }
  return Json{{"core", bucket_json(std::move(core), total)},
              {"satellite", bucket_json(std::move(satellite), total)},
              {"total_thb", round2(total)},
              {"target_core_pct", 75.0},
              {"target_satellite_pct", 25.0}};
}

Json set_bucket(App& app, std::int64_t holding_id, const Json& body) {
  // A body without the member, or one that is not an object, yields null here and is refused
  // below.
  Json bucket = body.contains("bucket") ? body["bucket"] : Json(nullptr);
  if (!bucket.is_string() || (bucket != "core" && bucket != "satellite")) {
    // Text is shown as it came, and anything else as JSON, so a missing bucket reads "invalid
    // bucket: null".
    std::string shown = bucket.is_string() ? bucket.get<std::string>() : dump_json(bucket);
    analytics_refuse(400, "invalid bucket: " + shown, INVALID_BUCKET);
  }
  holding_meta_file().update(app.current_data_dir(), app.clock(), [&](Json& document) {
    ensure_overrides(document);
    document["bucket_override"][std::to_string(holding_id)] = bucket;
  });
  return Json{{"holding_id", holding_id}, {"bucket", bucket}};
}

Json clear_bucket(App& app, std::int64_t holding_id) {
  const std::string key = std::to_string(holding_id);
  Json removed = nullptr;
  // With no override to remove, the file is left unwritten and `removed` stays null.
  if (json_member(read_bucket_overrides(app), key)) {
    holding_meta_file().update(app.current_data_dir(), app.clock(), [&](Json& document) {
      ensure_overrides(document);
      // The old value is taken inside the update, not from the check above, because another
      // request may have changed or removed it in between.
      if (const Json* old = json_member(document["bucket_override"], key)) removed = *old;
      document["bucket_override"].erase(key);
    });
  }
  return Json{{"holding_id", holding_id}, {"removed", removed}};
}

}  // namespace nuvra
