#include "analytics/tax_realized.h"

#include <cmath>
#include <map>

#include "valuation/rows.h"

namespace nuvra {
namespace {

constexpr const char* REALIZED_NOTE =
    "Approximation — assumes current avg_cost. For lot-level accuracy, track cost-basis per buy lot.";
constexpr const char* FULL_EXIT_NOTE =
    " Sales of holdings now fully sold (average cost reset to 0) or deleted have no cost basis: their gain is null "
    "and left out of the total.";
constexpr const char* W8BEN_NOTE = "W-8BEN reduces from 30% to 15%; ensure form filed with broker.";

Json number_or_null(std::optional<double> value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json realized_gains(Session& session, std::optional<int> year) {
  std::map<std::int64_t, Holding> holdings;
  for (auto& holding : select_rows<Holding>(session)) holdings.emplace(holding.id, std::move(holding));
  Json rows = Json::array();
  double total_proceeds = 0.0;
  double total_gain = 0.0;
  bool any_without_basis = false;
  for (const auto& sell :
       select_rows<Transaction>(session, "WHERE type = 'sell' AND state = 'executed' ORDER BY order_date, id")) {
    if (year && static_cast<int>(sell.order_date.year()) != *year) continue;
    auto found = holdings.find(sell.holding_id);
    const Holding* holding = found == holdings.end() ? nullptr : &found->second;
    double units = std::fabs(sell.units.value_or(0.0));
    double proceeds = std::fabs(sell.amount_native.value_or(0.0));
    std::optional<double> basis;
    std::optional<double> gain;
    if (holding && holding->avg_cost_native != 0.0) {
      basis = units * holding->avg_cost_native;
      gain = proceeds - *basis;
      total_gain += *gain;
    } else {
      any_without_basis = true;
    }
    total_proceeds += proceeds;
    rows.push_back(Json{{"date", iso_date(sell.order_date)},
                        {"holding_id", sell.holding_id},
                        {"symbol", holding ? holding->symbol : "—"},
                        {"units", units},
                        {"proceeds_native", proceeds},
                        {"cost_basis_native", number_or_null(basis)},
                        {"realized_gain_native", number_or_null(gain)},
                        {"ccy", holding ? holding->native_ccy : "THB"}});
  }
  std::size_t count = rows.size();
  return Json{{"year", year ? Json(*year) : Json(nullptr)},
              {"transactions", std::move(rows)},
              {"count", count},
              {"total_proceeds_native", total_proceeds},
              {"total_realized_gain_native", total_gain},
              {"note", std::string(REALIZED_NOTE) + (any_without_basis ? FULL_EXIT_NOTE : "")}};
}

Json withholding_list(Session& session) {
  Json items = Json::array();
  for (const auto& holding : select_rows<Holding>(session, "WHERE asset_type = 'us_equity' ORDER BY id")) {
    items.push_back(Json{{"symbol", holding.symbol},
                         {"name", holding.display_name.empty() ? holding.symbol : holding.display_name},
                         {"qty", holding.quantity},
                         {"withholding_rate", 0.15},
                         {"note", W8BEN_NOTE}});
  }
  std::size_t count = items.size();
  return Json{{"us_holdings", std::move(items)}, {"count", count}};
}

}  // namespace nuvra
