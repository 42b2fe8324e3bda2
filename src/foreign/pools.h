// The ledger's pools and the two checks every classification of an inbound row passes.
//
// Contract:
// - Pools count rows with status "active" only, across every platform; totals are plain
//   unrounded sums (tolerances compare them as they are).
// - check_split refuses (422) a negative part or a split that misses the row's baht amount
//   by more than SPLIT_TOLERANCE; principal_over_pool gives the warning text when the
//   principal exceeds the remaining pool by more than POOL_TOLERANCE, else nullopt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/database.h"

namespace nuvra::foreign {

inline constexpr double SPLIT_TOLERANCE = 1.0;
inline constexpr double POOL_TOLERANCE = 1.0;

struct PoolTotals {
  double outbound_thb = 0;            // Σ from_amount of outbound rows
  double inbound_thb = 0;             // Σ to_amount of inbound rows
  double principal_returned_thb = 0;  // Σ principal_thb of inbound rows (but the excluded one)
  double outbound_in_currency_thb = 0;  // outbound rows sent to `currency`
  double inbound_in_currency_thb = 0;   // inbound rows brought back from `currency`
};

// The figures of one active outbound or inbound row, as the pools and views sum them.
struct ActiveRow {
  std::int64_t id = 0;
  bool outbound = false;
  std::string currency;  // the foreign side: to_currency out, from_currency in
  double sent_thb = 0;      // outbound: from_amount
  double received_thb = 0;  // inbound: to_amount
  double principal_thb = 0, capital_gain_thb = 0, dividend_thb = 0;
  // The stored event_date when it is text (the only form a date range of text bounds can
  // match), else nullopt; and the stored flag as SQLite reads it as an integer.
  std::optional<std::string> event_date;
  bool post_2024_income = true;

  bool operator==(const ActiveRow&) const = default;
};
// Visits every active outbound and inbound row in id order: one pass, summed by the caller,
// which is several times faster than SQL aggregates with CASE or GROUP BY over the ledger.
void for_each_active_row(Session& session, const std::function<void(const ActiveRow&)>& visit);
// The row `transfer_id` as for_each_active_row gives it; nullopt when it is not an active
// outbound or inbound row (voided, a swap, gone).
std::optional<ActiveRow> active_row(Session& session, std::int64_t transfer_id);

struct FifoBaseline {
  double principal_thb = 0;
  double capital_gain_thb = 0;
};
// The advisory split of `amount_thb` from `currency`: principal up to the cost of that
// currency not yet brought back (gross inbound), the rest gain; never a dividend.
FifoBaseline fifo_baseline(const PoolTotals& totals, double amount_thb);

// max(0, in + A − out) − max(0, in − out): the part of A beyond the baht sent out.
double gain_beyond_cost(const PoolTotals& totals, double amount_thb);

struct Split {
  double principal_thb = 0;
  double capital_gain_thb = 0;
  double dividend_thb = 0;
};
void check_split(const Split& split, double amount_thb);
std::optional<std::string> principal_over_pool(const PoolTotals& totals, double principal_thb);

// `notes` with the acknowledgement stamp of `warning` on a line of its own.
std::string with_over_pool_stamp(const std::optional<std::string>& notes, const std::string& date,
                                 const std::string& warning);

}  // namespace nuvra::foreign
