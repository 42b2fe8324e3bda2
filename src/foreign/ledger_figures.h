// The ledger's active rows held in memory with their running totals, so that a create's pool
// check and the views never sum the whole table again.
//
// Contract:
// - Holds exactly the rows for_each_active_row visits, in id order, and the totals a pass
//   over them in that order would sum: bit for bit the same unrounded values, since a new
//   row (the highest id) is added last, and any other change sums the held rows again.
// - put() adds or replaces a row, remove() drops one (absent ids are ignored); both keep the
//   totals in step.
// - pool_totals() and declared_figures() give what a pass over the table would give.
//   Not thread-safe by itself: foreign/ledger_state.h guards it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foreign/pools.h"

namespace nuvra::foreign {

struct CurrencyTotals {
  double outbound_thb = 0;
  double inbound_thb = 0;
  bool operator==(const CurrencyTotals&) const = default;
};

struct LedgerTotals {
  double outbound_thb = 0;
  double inbound_thb = 0;
  double principal_returned_thb = 0;
  double taxable_thb = 0;  // Σ (capital_gain_thb + dividend_thb) of inbound rows
  std::map<std::string, CurrencyTotals> by_currency;  // ordered by code
  bool operator==(const LedgerTotals&) const = default;
};

// The sums of one calendar year's inbound rows, in event_date then id order.
struct DeclaredFigures {
  double gains = 0, dividends = 0, principal = 0, gross = 0, pre_2024 = 0;
  std::int64_t counted = 0, with_dividend = 0, pre_2024_count = 0;
};

class LedgerFigures {
 public:
  static LedgerFigures load(Session& session);

  void put(const ActiveRow& row);
  void remove(std::int64_t transfer_id);

  const LedgerTotals& totals() const { return totals_; }
  const std::vector<ActiveRow>& rows() const { return rows_; }
  // The pools for a check: the pair for `currency` (empty: none) and the principal without
  // the row `excluded_id` (the row being edited).
  PoolTotals pool_totals(const std::string& currency = {}, std::optional<std::int64_t> excluded_id = std::nullopt) const;
  DeclaredFigures declared_figures(int year) const;

 private:
  void add_to_totals(const ActiveRow& row);
  void sum_again();

  std::vector<ActiveRow> rows_;  // id order
  LedgerTotals totals_;
};

}  // namespace nuvra::foreign
