#include "valuation/holding_view.h"

#include <cmath>
#include <string_view>

namespace nuvra {
namespace {

// A view's keys in answer order (the order every client has always read). A key that is
// not one of the valuation's figures is the holding's column of that name.
constexpr const char* VIEW_KEYS[] = {
    "id", "asset_type", "symbol", "display_name", "quantity", "native_ccy", "avg_cost_native",
    "current_price_native", "market_value_native", "market_value_thb", "cost_total_native", "cost_total_thb",
    "unrealized_pl_native", "unrealized_pl_thb", "unrealized_pl_pct", "price_source", "price_stale", "notes",
    "proj_id", "fund_class_name", "coupon_rate", "face_value", "maturity_date", "coupon_frequency",
    "first_coupon_date", "bond_type", "withholding_tax_pct", "issue_date", "issuer", "credit_rating",
    "interest_rate_pct", "gold_kind", "rent_monthly_gross", "rent_monthly_net", "is_occupied", "occupancy_status",
    "current_price_native_override", "lease_start_date", "lease_end_date", "rent_period", "custom_fields",
    "custom_reminders", "is_shared", "share_fields", "share_url", "cumulative_distributions_native",
    "cumulative_distributions_thb", "total_return_thb", "total_return_pct", "change_pct_1d", "error",
};

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

template <class T>
Json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, double>) {
    return number_or_null(*value);
  } else {
    return row_columns::to_json(*value);
  }
}

template <class T>
Json column_value(const T& value) {
  if constexpr (std::is_same_v<T, double>) {
    return number_or_null(value);
  } else if constexpr (requires { value.has_value(); }) {
    return optional_value(value);
  } else {
    return row_columns::to_json(value);
  }
}

Json columns_json(const Holding& holding) {
  Json columns = Json::object();
  Holding::fields(holding, [&](const char* name, const auto& member) { columns[name] = column_value(member); });
  columns["is_shared"] = holding.is_shared.value_or(false);
  auto share_fields = holding.share_fields ? parse_json(*holding.share_fields) : std::nullopt;
  columns["share_fields"] = share_fields ? *share_fields : Json(nullptr);
  return columns;
}

Json figures_json(const HoldingView& view) {
  return Json{
      {"current_price_native", optional_value(view.current_price_native)},
      {"market_value_native", optional_value(view.market_value_native)},
      {"market_value_thb", optional_value(view.market_value_thb)},
      {"cost_total_native", number_or_null(view.cost_total_native)},
      {"cost_total_thb", number_or_null(view.cost_total_thb)},
      {"unrealized_pl_native", optional_value(view.unrealized_pl_native)},
      {"unrealized_pl_thb", optional_value(view.unrealized_pl_thb)},
      {"unrealized_pl_pct", optional_value(view.unrealized_pl_pct)},
      {"price_source", view.price_source},
      {"price_stale", view.price_stale},
      {"rent_period", view.rent_period},
      {"share_url", optional_value(view.share_url)},
      {"cumulative_distributions_native", number_or_null(view.cumulative_distributions_native)},
      {"cumulative_distributions_thb", number_or_null(view.cumulative_distributions_thb)},
      {"total_return_thb", optional_value(view.total_return_thb)},
      {"total_return_pct", optional_value(view.total_return_pct)},
      {"change_pct_1d", optional_value(view.change_pct_1d)},
      {"error", optional_value(view.error)},
  };
}

}  // namespace

Json to_json(const HoldingView& view) {
  Json columns = columns_json(view.holding);
  Json figures = figures_json(view);
  Json json = Json::object();
  for (const char* key : VIEW_KEYS) {
    auto figure = figures.find(key);
    json[key] = figure != figures.end() ? std::move(*figure) : std::move(columns.at(key));
  }
  return json;
}

}  // namespace nuvra
