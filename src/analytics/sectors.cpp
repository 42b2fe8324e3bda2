/*
 * Gives holdings a sector label by trying a chain of sources, and adds up market value per label.
 * A breakdown or refresh builds one Resolver, which indexes the stored metadata, answers from it
 * where it can and gathers newly found labels; save has to follow the loop, or those labels are
 * lost. The fund look-through classifies a fund's listed positions and serves both its own
 * endpoint and the chain. Overrides go to the same metadata file through separate updates.
 */
#include "analytics/sectors.h"

#include <algorithm>
#include <map>
#include <set>

#include "analytics/policy_codes.h"
#include "analytics/policy_format.h"
#include "analytics/sectors_meta.h"
#include "analytics/sectors_tables.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/numbers.h"
#include "core/text.h"
#include "ledgers/refusal.h"
#include "providers/factsheet_provider.h"
#include "providers/yahoo_client.h"
#include "valuation/holdings.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {
namespace {

// Both bounds are percentages of the weight the listed positions cover, not of the whole fund, and
// both are inclusive.
constexpr double LOOKTHROUGH_DOMINANT_MIN_PCT = 60.0;
constexpr double LOOKTHROUGH_UNKNOWN_MAX_PCT = 40.0;
constexpr std::size_t YAHOO_CATEGORY_CHARS = 30;

std::optional<double> ratio_of(const Json& row) {
  const Json* ratio = json_member(row, "asset_ratio");
  if (!ratio) return std::nullopt;
  if (ratio->is_number()) {
    double value = ratio->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
  }
  if (ratio->is_string()) return parse_number(ratio->get<std::string>());
  return std::nullopt;
}

bool is_share(const std::string& asset_type) { return asset_type == "us_equity" || asset_type == "sg_equity"; }

// The sector Yahoo Finance gives a share, or an "ETF · ..." label from its category or
// business summary; nullopt when it has neither (or the call failed, which is logged).
std::optional<std::string> yahoo_sector(App& app, const std::string& ticker) {
  // Catches whatever derives from std::exception, so a failed call costs one label and not the
  // whole breakdown.
  try {
    Json info = app.service<YahooClient>().info(ticker, {"assetProfile", "fundProfile"});
    const Json* profile = json_member(info, "assetProfile");
    const Json* fund = json_member(info, "fundProfile");
    if (profile) {
      if (auto sector = member_text(*profile, "sector"); sector && !trim(*sector).empty()) return *sector;
    }
    std::optional<std::string> category;
    if (fund) category = member_text(*fund, "categoryName");
    if (!category && profile) category = member_text(*profile, "category");
    if (!category && profile) category = member_text(*profile, "longBusinessSummary");
    if (category) return "ETF · " + utf8_prefix(*category, YAHOO_CATEGORY_CHARS);
  } catch (const std::exception& error) {
    logger("analytics.sectors")->warn("sector lookup for {} failed: {}", ticker, error.what());
  }
  return std::nullopt;
}

// One breakdown's or refresh's resolution state: the meta read once, the labels found.
struct Resolver {
  explicit Resolver(App& app) : app(app), labels(app, read_sector_meta(app)) {}

  App& app;
  SectorLabels labels;
  Json new_labels = Json::object();
  bool asked_yahoo = false;

  // Stores the label twice: in labels, so a second holding of the same symbol is answered without
  // another look-up, and in new_labels, which save writes. The entry is moved last because the
  // first step still reads its fields.
  void remember(const std::string& symbol, Json entry) {
    labels.remember(symbol, SectorLabel{entry["sector"], entry["source"]});
    new_labels[symbol] = std::move(entry);
  }

  // The first source with an answer wins, so the order of the steps is their priority. Override
  // and cache hits are returned as they are; labels from the tables, the look-through and Yahoo go
  // through remember first.
  SectorLabel resolve(const Holding& holding) {
    if (auto label = labels.override_for(holding.id)) return *label;
    if (auto label = labels.cached(holding.symbol)) return *label;
    if (auto sector = etf_sector(holding.symbol)) {
      remember(holding.symbol, cache_entry(app, *sector, "special_etf"));
      return {*sector, "special_etf"};
    }
    bool fund = holding.asset_type == "mutual_fund";
    if (fund && holding.proj_id && !holding.proj_id->empty()) {
      try {
        Json look = lookthrough_for_fund(app, *holding.proj_id, holding.fund_class_name);
        double dominant = number_member(look, "dominant_pct_of_top5");
        double unknown = number_member(look, "unknown_pct_of_top5");
        // Takes the look-through only when one sector clearly leads. With positions of 30 and 20
        // in one sector and 10 unclassified, the covered weight is 60, so the leader has 83.33 and
        // the unknown part 16.67, and the label is taken. An unavailable look-through has a null
        // dominant sector and fails the first test.
        if (look["dominant_sector"].is_string() && dominant >= LOOKTHROUGH_DOMINANT_MIN_PCT &&
            unknown <= LOOKTHROUGH_UNKNOWN_MAX_PCT) {
          std::string sector = look["dominant_sector"].get<std::string>();
          Json entry = cache_entry(app, sector, "lookthrough");
          entry["lookthrough_meta"] = {{"dominant_pct", look["dominant_pct_of_top5"]},
                                       {"unknown_pct", look["unknown_pct_of_top5"]},
                                       {"sectors", look["sectors"]}};
          remember(holding.symbol, std::move(entry));
          return {sector, "lookthrough"};
        }
      } catch (const std::exception& error) {
        logger("analytics.sectors")->warn("look-through of {} failed: {}", *holding.proj_id, error.what());
      }
    }
    // Also reached by funds without a project id and by those whose look-through failed or had no
    // clear leader.
    if (fund) {
      if (auto sector = thai_fund_sector(holding.symbol)) {
        remember(holding.symbol, cache_entry(app, *sector, "thai_mf_default"));
        return {*sector, "thai_mf_default"};
      }
    }
    if (is_share(holding.asset_type)) {
      // Set before the call so that a failed or empty look-up also counts as having asked.
      asked_yahoo = true;
      if (auto sector = yahoo_sector(app, holding.symbol)) {
        remember(holding.symbol, cache_entry(app, *sector, "yahoo_finance"));
        return {*sector, "yahoo_finance"};
      }
    }
    // The fallback is not remembered, so it is not saved and a later breakdown tries the other
    // sources again.
    return {fallback_sector(holding.asset_type), "fallback"};
  }

  void save() { save_new_labels(app, new_labels); }
};

struct SectorSum {
  std::string sector;
  double value = 0.0;
  double equity = 0.0;
};

// A zero whole gives 0, which keeps an empty or unpriced portfolio from producing a result that is
// not a number.
double pct(double part, double whole) { return whole != 0.0 ? part / whole * 100.0 : 0.0; }

}  // namespace

// Works in two passes, because the shares need the covered weight: the first classifies positions
// and adds up their ratios, the second groups them by sector. Percentages are relative to that
// covered weight, while abs_ratio keeps the factsheet's own scale.
Json lookthrough_for_fund(App& app, const std::string& proj_id, const std::optional<std::string>& fund_class) {
  auto factsheet = app.service<FactsheetProvider>().shared_factsheet(proj_id, fund_class);
  const Json* top5 = json_member(*factsheet, "top5_holdings");
  struct Position {
    std::string name;
    double ratio;
    PositionSector sector;
  };
  std::vector<Position> positions;
  double covered = 0.0;
  if (top5 && top5->is_array()) {
    for (const auto& row : *top5) {
      auto ratio = ratio_of(row);
      if (!ratio) continue;
      std::string name = member_text(row, "asset_name").value_or("");
      positions.push_back({name, *ratio, classify_position(name)});
      covered += *ratio;
    }
  }
  // Without a positive covered weight the shares have no meaningful base, so a reduced answer is
  // returned with zero percentages and no details array.
  if (positions.empty() || !(covered > 0.0)) {
    return Json{{"proj_id", proj_id},
                {"top5_covered_pct", 0},
                {"sectors", Json::array()},
                {"dominant_sector", nullptr},
                {"dominant_pct_of_top5", 0},
                {"unknown_pct_of_top5", 0},
                {"available", false}};
  }
  std::vector<SectorSum> sums;
  double unknown = 0.0;
  Json details = Json::array();
  for (const auto& position : positions) {
    details.push_back(Json{{"name", position.name},
                           {"ratio_pct", position.ratio},
                           {"sector", position.sector.sector.empty() ? Json(nullptr) : Json(position.sector.sector)},
                           {"source", position.sector.source}});
    // An unclassified position counts in covered and in details but forms no sector, so it can
    // lower the leader's share without becoming the leader.
    if (position.sector.sector.empty()) {
      unknown += position.ratio;
      continue;
    }
    auto found = std::find_if(sums.begin(), sums.end(),
                              [&](const SectorSum& sum) { return sum.sector == position.sector.sector; });
    if (found == sums.end()) sums.push_back({position.sector.sector, position.ratio});
    else found->value += position.ratio;
  }
  std::stable_sort(sums.begin(), sums.end(), [](const SectorSum& a, const SectorSum& b) { return a.value > b.value; });
  Json sectors = Json::array();
  for (const auto& sum : sums) {
    sectors.push_back(Json{{"sector", sum.sector},
                           {"pct_of_top5", rounded_json(pct(sum.value, covered), 2)},
                           {"abs_ratio", rounded_json(sum.value, 2)}});
  }
  Json answer = Json{{"proj_id", proj_id}, {"top5_covered_pct", rounded_json(covered, 2)}, {"sectors", sectors}};
  answer["dominant_sector"] = sums.empty() ? Json(nullptr) : Json(sums.front().sector);
  answer["dominant_pct_of_top5"] = sums.empty() ? Json(0) : rounded_json(pct(sums.front().value, covered), 2);
  answer["unknown_pct_of_top5"] = rounded_json(pct(unknown, covered), 2);
  answer["details"] = std::move(details);
  answer["available"] = true;
  return answer;
}

Json holding_lookthrough(App& app, Session& session, std::int64_t holding_id) {
  Holding holding;
  try {
    holding = require_holding(session, holding_id);
  } catch (const HttpError&) {
    refuse(404, "holding not found", "holding_not_found");
  }
  if (holding.asset_type != "mutual_fund" || !holding.proj_id || holding.proj_id->empty()) {
    refuse(400, "no proj_id (not a Thai MF)", policy_codes::fund_without_proj_id.data());
  }
  return lookthrough_for_fund(app, *holding.proj_id, holding.fund_class_name);
}

// Labels and adds up the holdings in one pass, saves what was found, then sorts for output. Shares
// are computed from the unrounded sums, and figures are rounded only when written.
Json sector_breakdown(App& app, Session& session, const ViewsEntry& views, bool& asked_outside) {
  std::set<std::int64_t> existing;
  for (const auto& holding : list_holding_rows(session)) existing.insert(holding.id);
  Resolver resolver(app);

  struct Line {
    const HoldingView* view;
    SectorLabel label;
    double value;
  };
  std::vector<Line> lines;
  std::vector<SectorSum> sums;
  double total = 0.0, equity_total = 0.0;
  for (const auto& view : views.views) {
    // The views can still contain a holding that the session no longer lists; it is dropped before
    // any total, so the shares are taken over existing holdings.
    if (!existing.count(view.holding.id)) continue;
    double value = view.market_value_thb.value_or(0.0);
    SectorLabel label = resolver.resolve(view.holding);
    bool equity = is_equity_type(view.holding.asset_type);
    total += value;
    if (equity) equity_total += value;
    auto found = std::find_if(sums.begin(), sums.end(), [&](const SectorSum& sum) { return sum.sector == label.sector; });
    // insert returns an iterator to the new element; the old one may be invalid once the vector
    // has grown.
    if (found == sums.end()) found = sums.insert(sums.end(), SectorSum{label.sector});
    found->value += value;
    if (equity) found->equity += value;
    // Keeps a pointer into views, which has to stay alive and unchanged until the answer is built.
    lines.push_back({&view, label, value});
  }
  resolver.save();
  asked_outside = resolver.asked_yahoo;

  std::vector<SectorSum> by_value = sums, by_equity;
  std::stable_sort(by_value.begin(), by_value.end(), [](const SectorSum& a, const SectorSum& b) { return a.value > b.value; });
  for (const auto& sum : sums) {
    if (sum.equity != 0.0) by_equity.push_back(sum);
  }
  std::stable_sort(by_equity.begin(), by_equity.end(),
                   [](const SectorSum& a, const SectorSum& b) { return a.equity > b.equity; });
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.value > b.value; });

  Json by_sector = Json::array();
  for (const auto& sum : by_value) {
    by_sector.push_back(Json{{"sector", sum.sector},
                             {"value_thb", rounded_json(sum.value, 2)},
                             {"pct_portfolio", rounded_json(pct(sum.value, total), 2)}});
  }
  Json by_sector_equity = Json::array();
  for (const auto& sum : by_equity) {
    by_sector_equity.push_back(Json{{"sector", sum.sector},
                                    {"value_thb", rounded_json(sum.equity, 2)},
                                    {"pct_equity", rounded_json(pct(sum.equity, equity_total), 2)},
                                    {"pct_portfolio", rounded_json(pct(sum.equity, total), 2)}});
  }
  Json holdings = Json::array();
  for (const auto& line : lines) {
    const Holding& holding = line.view->holding;
    holdings.push_back(Json{{"holding_id", holding.id},
                            {"symbol", holding.symbol},
                            {"display_name", holding.display_name},
                            {"asset_type", holding.asset_type},
                            {"sector", line.label.sector},
                            {"source", line.label.source},
                            {"mv_thb", rounded_json(line.value, 2)},
                            {"pct_portfolio", rounded_json(pct(line.value, total), 2)}});
  }
  // Compares the unrounded share of equity, not of the portfolio: 31,000 out of 100,000 in
  // equities warns, exactly 30 % does not. The front entry is the largest after the sort above, so
  // checking it alone is enough.
  bool warning = !by_equity.empty() && pct(by_equity.front().equity, equity_total) > 30.0;
  return Json{{"total_thb", rounded_json(total, 2)},
              {"equity_total_thb", rounded_json(equity_total, 2)},
              {"by_sector", by_sector},
              {"by_sector_equity", by_sector_equity},
              {"top_sector", by_value.empty() ? Json(nullptr) : Json(by_value.front().sector)},
              {"top_equity_sector", by_equity.empty() ? Json(nullptr) : Json(by_equity.front().sector)},
              {"holdings", std::move(holdings)},
              {"concentration_warning", warning}};
}

// Does not consult the label cache, so a share with a fresh cached label is looked up again,
// unlike in the full chain, which stops there.
Json refresh_sectors(App& app, Session& session) {
  Resolver resolver(app);
  int refreshed = 0, skipped = 0;
  for (const auto& holding : list_holding_rows(session)) {
    bool fund_in_table = holding.asset_type == "mutual_fund" && thai_fund_sector(holding.symbol);
    if (resolver.labels.override_for(holding.id) || etf_sector(holding.symbol) || fund_in_table ||
        !is_share(holding.asset_type)) {
      ++skipped;
      continue;
    }
    // A share for which Yahoo gives no label adds nothing to the save and enters neither count.
    if (auto sector = yahoo_sector(app, holding.symbol)) {
      resolver.remember(holding.symbol, cache_entry(app, *sector, "yahoo_finance"));
      ++refreshed;
    }
  }
  resolver.save();
  return Json{{"refreshed", refreshed}, {"skipped", skipped}};
}

Json set_sector_override(App& app, Session& session, std::int64_t holding_id, const Json& body) {
  const Json* sector = json_member(body, "sector");
  std::string label = sector && sector->is_string() ? trim(sector->get<std::string>()) : "";
  if (label.empty()) refuse(400, "sector required", policy_codes::sector_required.data());
  if (utf8_length(label) > SECTOR_LABEL_MAX) {
    throw ValidationError(field_errors::string_too_long(Json::array({"body", "sector"}), SECTOR_LABEL_MAX));
  }
  // Called for its throw on an unknown id; it has to come before the update so that no override is
  // stored for a holding that does not exist.
  require_holding(session, holding_id);
  sector_meta_file().update(app.current_data_dir(), app.clock(), [&](Json& meta) {
    ensure_meta_shape(meta);
    meta["holding_override"][std::to_string(holding_id)] = label;
  });
  return Json{{"holding_id", holding_id}, {"sector", label}};
}

// Does not check that the holding exists, so an override whose holding is already gone can still
// be removed.
Json delete_sector_override(App& app, std::int64_t holding_id) {
  Json removed = nullptr;
  std::string key = std::to_string(holding_id);
  if (!read_sector_meta(app)["holding_override"].contains(key)) return Json{{"holding_id", holding_id}, {"removed", nullptr}};
  sector_meta_file().update(app.current_data_dir(), app.clock(), [&](Json& meta) {
    ensure_meta_shape(meta);
    // Looks the key up again, because the file may have changed since the read above; if the key
    // is gone by now, removed stays null.
    if (auto found = meta["holding_override"].find(key); found != meta["holding_override"].end()) {
      removed = *found;
      meta["holding_override"].erase(key);
    }
  });
  return Json{{"holding_id", holding_id}, {"removed", removed}};
}

}  // namespace nuvra
