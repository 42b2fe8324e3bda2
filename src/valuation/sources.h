// Seams through which other subsystems feed figures into the holding views and the
// portfolio summary: leases and net rent, the listing token, the trailing-year income of
// the income calendar, the side ledgers and the business revenue cards.
//
// Contract: a subsystem fills its slot once, at static initialisation, with a
// ValuationSourceRegistration; the slots are read-only afterwards. An empty slot means the
// figures it would supply stay empty (null, zero or an empty list). A source may throw: the
// caller logs the failure and leaves that step's fields out, as for any failed enrichment.
// Sources run on the payload's recompute thread (possibly the background refresh): they
// must be stateless functions of (App, Session) or use App services created before the
// PortfolioCache, and `republish_listing` must return at once (it owns its own thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/dates.h"
#include "core/json.h"
#include "store/database.h"
#include "valuation/holding_view_list.h"

namespace nuvra {

// What the lease and expense ledgers know about one real-estate holding.
struct PropertyFigures {
  std::optional<std::string> lease_start_date;  // of the active contract
  std::optional<std::string> lease_end_date;
  Json rent_period = nullptr;                   // the six-key block, null without an active contract
  double rent_monthly_net = 0.0;                // net rent (0 without an active contract)
  double active_rent_monthly = 0.0;             // gross monthly rent of the active contract
};

// Trailing-twelve-month income in THB, by source.
struct TrailingIncome {
  double mf_dividend = 0.0;
  double equity_dividend = 0.0;
  double coupon = 0.0;
};

struct CustomAssetFigures {
  std::string ext_id;
  double value_thb = 0.0;
  std::optional<double> income_monthly;
  std::optional<bool> include_in_networth;  // unset counts as included
  bool is_active = true;
  Json custom_fields = nullptr;
};

struct LiabilityFigures {
  double outstanding_thb = 0.0;
  std::optional<double> monthly_payment;
  bool is_active = true;
};

struct ExpenseFigures {
  double amount = 0.0;
  std::string kind = "recurring";
  std::optional<std::int64_t> every_months;
  std::string direction = "outflow";
  bool is_active = true;
  std::optional<std::string> linked_type;
  std::optional<std::int64_t> linked_id;
};

// THB per unit of each currency as valuation used it (live rates and fallbacks).
using EffectiveRates = std::map<std::string, double>;

struct ValuationSources {
  // Real-estate holding id -> its figures, for the given ids (one bulk load).
  std::function<std::map<std::int64_t, PropertyFigures>(App&, Session&, const std::vector<std::int64_t>& holding_ids,
                                                        CivilDate today)>
      property_figures;
  // The listing token of the active data source, without creating one.
  std::function<std::optional<std::string>(App&)> listing_token;
  std::function<TrailingIncome(App&, Session&, const HoldingViewList&, const EffectiveRates&)> trailing_income;
  std::function<std::vector<CustomAssetFigures>(App&, Session&)> custom_assets;
  std::function<std::vector<LiabilityFigures>(App&, Session&)> liabilities;
  std::function<std::vector<ExpenseFigures>(App&, Session&)> expenses;
  std::function<double(App&, Session&)> receivables_monthly_income;
  std::function<double(App&, Session&)> business_streams_monthly_income;
  // The business-platform revenue aggregate's month totals: "YYYY-MM" -> THB (the
  // current month included, if it has figures). Read by the income calendar.
  std::function<std::map<std::string, double>(App&, Session&)> platform_month_totals;
  // Income cards of connected business platforms, in their own order (each with `group`).
  std::function<std::vector<Json>(App&, Session&)> business_cards;
  // Republishes the shared listing after a shared property was edited (own session).
  std::function<void(App&)> republish_listing;
};

const ValuationSources& valuation_sources();

struct ValuationSourceRegistration {
  explicit ValuationSourceRegistration(const std::function<void(ValuationSources&)>& fill);
};

}  // namespace nuvra
