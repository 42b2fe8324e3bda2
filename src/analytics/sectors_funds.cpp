/*
 * Builds two reports from the factsheets of mutual funds that have a project id: one detailed row
 * per fund, and the yearly cost of their expense ratios in baht. Both filter the views with
 * is_listed_fund first, since the later steps dereference the project id. A factsheet that cannot
 * be fetched becomes an empty object, so its fund still gets a row and the rest of the report goes
 * on.
 */
#include "analytics/sectors_funds.h"

#include <algorithm>

#include "analytics/policy_format.h"
#include "core/logging.h"
#include "providers/factsheet_provider.h"

namespace nuvra {
namespace {

constexpr int TEN_YEARS = 10;

// A missing section gives an empty array and a missing field gives null, so the output rows keep
// the same keys whatever the factsheet holds.
Json rows_of(const Json& factsheet, const char* section, const char* name_key, const char* value_key,
             const char* name_out, const char* value_out) {
  Json rows = Json::array();
  const Json* list = json_member(factsheet, section);
  if (!list || !list->is_array()) return rows;
  for (const auto& row : *list) {
    rows.push_back(Json{{name_out, row.value(name_key, Json(nullptr))}, {value_out, row.value(value_key, Json(nullptr))}});
  }
  return rows;
}

// The fund's factsheet, or an empty object when it cannot be had (logged).
std::shared_ptr<const Json> factsheet_of(App& app, const Holding& holding, bool force) {
  try {
    return app.service<FactsheetProvider>().shared_factsheet(*holding.proj_id, holding.fund_class_name, force);
  } catch (const std::exception& error) {
    logger("analytics.funds")->warn("factsheet of {} failed: {}", *holding.proj_id, error.what());
  }
  // An empty object rather than a null Json, because value() throws on null; the callers then fall
  // back to their defaults.
  return std::make_shared<const Json>(Json::object());
}

std::optional<double> expense_ratio(const Json& factsheet) {
  const Json* fees_all = json_member(factsheet, "fees_all");
  return FactsheetProvider::fee_total(fees_all ? *fees_all : Json::array());
}

Json insight_of(App& app, const HoldingView& view, bool force) {
  const Holding& holding = view.holding;
  // shared owns the factsheet and has to stay in scope while the reference below is read.
  auto shared = factsheet_of(app, holding, force);
  const Json& factsheet = *shared;
  auto ter = expense_ratio(factsheet);
  const Json* fees = json_member(factsheet, "fees");
  Json fees_as_of = nullptr;
  if (fees && fees->is_array() && !fees->empty()) fees_as_of = (*fees)[0].value("end_date", Json(nullptr));

  Json top5 = Json::array();
  if (const Json* rows = json_member(factsheet, "top5_holdings"); rows && rows->is_array()) {
    int rank = 0;
    for (const auto& row : *rows) {
      ++rank;
      Json seq = row.value("asset_seq", Json(nullptr));
      // rank advances on every row, so a row without a numeric asset_seq takes its position: the
      // third row gets 3.
      top5.push_back(Json{{"rank", seq.is_number() ? seq : Json(rank)},
                          {"name", row.value("asset_name", Json(nullptr))},
                          {"ratio_pct", row.value("asset_ratio", Json(nullptr))}});
    }
  }
  Json performance = Json::array();
  if (const Json* rows = json_member(factsheet, "performance"); rows && rows->is_array()) {
    for (const auto& row : *rows) {
      performance.push_back(Json{{"type", row.value("performance_type_desc", Json(nullptr))},
                                 {"period", row.value("reference_period", Json(nullptr))},
                                 {"value", row.value("performance_value", Json(nullptr))}});
    }
  }
  Json dividend_policy = nullptr;
  if (const Json* row = json_member(factsheet, "dividend_policy"); row && row->is_object()) {
    dividend_policy = row->value("dividend_policy", Json(nullptr));
  }
  return Json{{"holding_id", holding.id},
              {"symbol", holding.symbol},
              {"display_name", holding.display_name},
              {"proj_id", *holding.proj_id},
              {"fund_class_name", holding.fund_class_name ? Json(*holding.fund_class_name) : Json(nullptr)},
              {"quantity", holding.quantity},
              {"ter_pct", ter ? Json(*ter) : Json(nullptr)},
              {"fees_as_of", fees_as_of},
              {"top5", std::move(top5)},
              {"asset_allocation", rows_of(factsheet, "asset_allocation", "asset_name", "asset_ratio", "name", "ratio_pct")},
              {"performance", std::move(performance)},
              {"statistics", factsheet.value("statistics", Json(nullptr))},
              {"dividend_policy", dividend_policy},
              {"fetched_at", factsheet.value("fetched_at", Json(nullptr))}};
}

bool is_listed_fund(const HoldingView& view) {
  return view.holding.asset_type == "mutual_fund" && view.holding.proj_id && !view.holding.proj_id->empty();
}

}  // namespace

Json fund_insights(App& app, const ViewsEntry& views, bool force) {
  Json funds = Json::array();
  for (const auto& view : views.views) {
    if (is_listed_fund(view)) funds.push_back(insight_of(app, view, force));
  }
  // Taken before funds is moved into the answer, after which its size could no longer be relied
  // on.
  std::size_t count = funds.size();
  return Json{{"funds", std::move(funds)}, {"count", count}};
}

Json fund_expense_ratios(App& app, const ViewsEntry& views) {
  struct Fund {
    Json row;
    double fee = -1.0;  // -1: no expense ratio
  };
  std::vector<Fund> funds;
  double total = 0.0, weighted = 0.0, drag = 0.0;
  int with_ter = 0;
  for (const auto& view : views.views) {
    if (!is_listed_fund(view)) continue;
    auto ter = expense_ratio(*factsheet_of(app, view.holding, false));
    double value = view.market_value_thb.value_or(0.0);
    total += value;
    Fund fund;
    fund.row = Json{{"symbol", view.holding.symbol}, {"mv_thb", rounded_json(value, 2)}, {"ter_pct", ter ? Json(*ter) : Json(nullptr)}};
    if (ter) {
      double ratio = *ter;
      // The ratio is a percentage: a value of 200,000 at 1.5 gives a yearly fee of 3,000.
      fund.fee = value * ratio / 100.0;
      weighted += value * ratio;
      drag += fund.fee;
      ++with_ter;
      fund.row["annual_fee_thb"] = rounded_json(fund.fee, 2);
    } else {
      fund.row["annual_fee_thb"] = nullptr;
    }
    funds.push_back(std::move(fund));
  }
  // The -1 mark puts funds without an expense ratio after those with a ratio of 0 or more; equal
  // fees keep the order of the views.
  std::stable_sort(funds.begin(), funds.end(), [](const Fund& a, const Fund& b) { return a.fee > b.fee; });
  Json per_fund = Json::array();
  // Only the row inside each element is moved, so funds keeps its length for funds_total below.
  for (auto& fund : funds) per_fund.push_back(std::move(fund.row));
  // The mean ratio is weighted by market value: 200,000 at 1.5 and 100,000 at 0.6 give 360,000 /
  // 300,000 = 1.2, and it is null when the total is 0. Their fees of 3,000 and 600 make a drag of
  // 3,600, and the ten-year figure is ten times that, 36,000, with no growth or compounding.
  return Json{{"mf_total_thb", rounded_json(total, 2)},
              {"weighted_ter_pct", total != 0.0 ? rounded_json(weighted / total, 3) : Json(nullptr)},
              {"annual_fee_drag_thb", rounded_json(drag, 2)},
              {"ten_year_drag_thb", rounded_json(drag * TEN_YEARS, 2)},
              {"funds_with_ter_data", with_ter},
              {"funds_total", funds.size()},
              {"per_fund", std::move(per_fund)}};
}

}  // namespace nuvra
