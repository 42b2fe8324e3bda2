#include "valuation/holding_view.h"

#include <cmath>

namespace nuvra {
namespace {

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

template <class T>
Json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, double>) {
    return number_or_null(*value);
  } else {
    return Json(*value);
  }
}

}  // namespace

Json to_json(const HoldingView& view) {
  Json json = Json::object();
  json["id"] = view.id;
  json["asset_type"] = view.asset_type;
  json["symbol"] = view.symbol;
  json["display_name"] = view.display_name;
  json["quantity"] = number_or_null(view.quantity);
  json["native_ccy"] = view.native_ccy;
  json["avg_cost_native"] = number_or_null(view.avg_cost_native);
  json["current_price_native"] = optional_value(view.current_price_native);
  json["market_value_native"] = optional_value(view.market_value_native);
  json["market_value_thb"] = optional_value(view.market_value_thb);
  json["cost_total_native"] = number_or_null(view.cost_total_native);
  json["cost_total_thb"] = number_or_null(view.cost_total_thb);
  json["unrealized_pl_native"] = optional_value(view.unrealized_pl_native);
  json["unrealized_pl_thb"] = optional_value(view.unrealized_pl_thb);
  json["unrealized_pl_pct"] = optional_value(view.unrealized_pl_pct);
  json["price_source"] = view.price_source;
  json["price_stale"] = view.price_stale;
  json["notes"] = optional_value(view.notes);
  json["proj_id"] = optional_value(view.proj_id);
  json["fund_class_name"] = optional_value(view.fund_class_name);
  json["coupon_rate"] = optional_value(view.coupon_rate);
  json["face_value"] = optional_value(view.face_value);
  json["maturity_date"] = optional_value(view.maturity_date);
  json["coupon_frequency"] = optional_value(view.coupon_frequency);
  json["first_coupon_date"] = optional_value(view.first_coupon_date);
  json["bond_type"] = optional_value(view.bond_type);
  json["withholding_tax_pct"] = optional_value(view.withholding_tax_pct);
  json["issue_date"] = optional_value(view.issue_date);
  json["issuer"] = optional_value(view.issuer);
  json["credit_rating"] = optional_value(view.credit_rating);
  json["interest_rate_pct"] = optional_value(view.interest_rate_pct);
  json["gold_kind"] = optional_value(view.gold_kind);
  json["rent_monthly_gross"] = optional_value(view.rent_monthly_gross);
  json["rent_monthly_net"] = optional_value(view.rent_monthly_net);
  json["is_occupied"] = optional_value(view.is_occupied);
  json["occupancy_status"] = optional_value(view.occupancy_status);
  json["current_price_native_override"] = optional_value(view.current_price_native_override);
  json["lease_start_date"] = optional_value(view.lease_start_date);
  json["lease_end_date"] = optional_value(view.lease_end_date);
  json["rent_period"] = view.rent_period;
  json["custom_fields"] = view.custom_fields;
  json["custom_reminders"] = view.custom_reminders;
  json["is_shared"] = view.is_shared;
  json["share_fields"] = view.share_fields;
  json["share_url"] = optional_value(view.share_url);
  json["cumulative_distributions_native"] = number_or_null(view.cumulative_distributions_native);
  json["cumulative_distributions_thb"] = number_or_null(view.cumulative_distributions_thb);
  json["total_return_thb"] = optional_value(view.total_return_thb);
  json["total_return_pct"] = optional_value(view.total_return_pct);
  json["change_pct_1d"] = optional_value(view.change_pct_1d);
  json["error"] = optional_value(view.error);
  return json;
}

}  // namespace nuvra
