// HoldingView: the valued form of one holding, which nearly every screen, analytic and
// export reads. In JSON every field is present, in the order declared here, with dates as
// ISO text and missing values as null; amounts in `_thb` are converted at the rate of the
// recompute that built the view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace nuvra {

struct HoldingView {
  std::int64_t id = 0;
  std::string asset_type;
  std::string symbol;
  std::string display_name;
  double quantity = 0.0;
  std::string native_ccy;
  double avg_cost_native = 0.0;
  std::optional<double> current_price_native;
  std::optional<double> market_value_native;
  std::optional<double> market_value_thb;
  double cost_total_native = 0.0;
  double cost_total_thb = 0.0;
  std::optional<double> unrealized_pl_native;
  std::optional<double> unrealized_pl_thb;
  std::optional<double> unrealized_pl_pct;
  std::string price_source;
  bool price_stale = false;
  std::optional<std::string> notes;
  std::optional<std::string> proj_id;
  std::optional<std::string> fund_class_name;
  std::optional<double> coupon_rate;
  std::optional<double> face_value;
  std::optional<std::string> maturity_date;
  std::optional<std::int64_t> coupon_frequency;
  std::optional<std::string> first_coupon_date;
  std::optional<std::string> bond_type;
  std::optional<double> withholding_tax_pct;
  std::optional<std::string> issue_date;
  std::optional<std::string> issuer;
  std::optional<std::string> credit_rating;
  std::optional<double> interest_rate_pct;
  std::optional<std::string> gold_kind;
  std::optional<double> rent_monthly_gross;
  std::optional<double> rent_monthly_net;  // real estate: net rent (0 without an active lease)
  std::optional<bool> is_occupied;
  std::optional<std::string> occupancy_status;
  std::optional<double> current_price_native_override;
  std::optional<std::string> lease_start_date;
  std::optional<std::string> lease_end_date;
  Json rent_period = nullptr;  // the six-key rent-period block, or null
  Json custom_fields = nullptr;
  Json custom_reminders = nullptr;
  bool is_shared = false;
  Json share_fields = nullptr;
  std::optional<std::string> share_url;
  double cumulative_distributions_native = 0.0;
  double cumulative_distributions_thb = 0.0;
  std::optional<double> total_return_thb;
  std::optional<double> total_return_pct;
  std::optional<double> change_pct_1d;
  std::optional<std::string> error;

  // The rate used for this view's `_thb` amounts (not part of the JSON form).
  double fx_to_thb = 1.0;
};

Json to_json(const HoldingView& view);

}  // namespace nuvra
