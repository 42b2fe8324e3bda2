// HoldingView: the valued form of one holding, which nearly every screen, analytic and
// export reads.
//
// `holding` is the holding's row as the view shows it: the stored columns, except that for
// real estate `occupancy_status` is the resolved occupancy, `rent_monthly_net` the net rent
// of its leases (0 without an active lease) and unset lease dates those of the active
// contract; for every other holding those two are null.
//
// In JSON every key is present, in the order of VIEW_KEYS (holding_view.cpp): the
// holding's columns among the valuation's figures, without `accrued_interest` and the time
// stamps. Dates are ISO text, missing values and non-finite numbers null, `is_shared` is
// false when unset and `share_fields` is the parsed list. Amounts in `_thb` are converted at
// the rate of the recompute that built the view.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "valuation/rows.h"

namespace nuvra {

struct HoldingView {
  Holding holding;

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
  Json rent_period = nullptr;  // the six-key rent-period block, or null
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

// Appends the view's JSON text to `out`: the bytes dump_json(to_json(view)) gives, written
// straight from the view without building a JSON tree.
void append_view_json(std::string& out, const HoldingView& view);

}  // namespace nuvra
