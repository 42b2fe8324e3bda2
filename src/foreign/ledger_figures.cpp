/*
 * Keeps a sorted vector of rows and a set of running sums that must change together. Adding
 * doubles in another order can change the last bits, so the sums are extended only at the end of
 * the vector and otherwise rebuilt from zero. pool_totals answers mostly from the sums, while
 * declared_figures walks the rows.
 */
#include "foreign/ledger_figures.h"

#include <algorithm>

namespace nuvra::foreign {

LedgerFigures LedgerFigures::load(Session& session) {
  LedgerFigures figures;
  for_each_active_row(session, [&](const ActiveRow& row) {
    figures.rows_.push_back(row);
    figures.add_to_totals(row);
  });
  return figures;
}

void LedgerFigures::add_to_totals(const ActiveRow& row) {
  // Creates a zeroed entry the first time a currency is seen.
  CurrencyTotals& currency = totals_.by_currency[row.currency];
  if (row.outbound) {
    totals_.outbound_thb += row.sent_thb;
    currency.outbound_thb += row.sent_thb;
    return;
  }
  totals_.inbound_thb += row.received_thb;
  currency.inbound_thb += row.received_thb;
  totals_.principal_returned_thb += row.principal_thb;
  totals_.taxable_thb += row.capital_gain_thb + row.dividend_thb;
}

// Starting from empty totals also drops the entry of a currency whose last row has gone.
void LedgerFigures::sum_again() {
  totals_ = LedgerTotals{};
  for (const ActiveRow& row : rows_) add_to_totals(row);
}

void LedgerFigures::put(const ActiveRow& row) {
  if (rows_.empty() || rows_.back().id < row.id) {
    // The common case, a new row: adding it last is what a pass in id order does.
    rows_.push_back(row);
    add_to_totals(row);
    return;
  }
  auto at = std::lower_bound(rows_.begin(), rows_.end(), row.id,
                             [](const ActiveRow& held, std::int64_t id) { return held.id < id; });
  // lower_bound gives the first id not below the wanted one. With ids 1, 2 and 5 held, putting 3
  // lands on 5 and inserts before it, while putting 2 replaces the held row.
  if (at != rows_.end() && at->id == row.id) {
    if (*at == row) return;  // a change of columns no sum reads (notes, reference)
    *at = row;
  } else {
    rows_.insert(at, row);
  }
  sum_again();
}

void LedgerFigures::remove(std::int64_t transfer_id) {
  auto at = std::lower_bound(rows_.begin(), rows_.end(), transfer_id,
                             [](const ActiveRow& held, std::int64_t id) { return held.id < id; });
  // An id that is not held leaves rows and totals untouched.
  if (at == rows_.end() || at->id != transfer_id) return;
  rows_.erase(at);
  sum_again();
}

PoolTotals LedgerFigures::pool_totals(const std::string& currency, std::optional<std::int64_t> excluded_id) const {
  PoolTotals pools;
  pools.outbound_thb = totals_.outbound_thb;
  pools.inbound_thb = totals_.inbound_thb;
  pools.principal_returned_thb = totals_.principal_returned_thb;
  // An unknown currency leaves its pair of sums at zero.
  if (auto found = totals_.by_currency.find(currency); !currency.empty() && found != totals_.by_currency.end()) {
    pools.outbound_in_currency_thb = found->second.outbound_thb;
    pools.inbound_in_currency_thb = found->second.inbound_thb;
  }
  // Only the principal omits the row; the outbound and inbound sums still count it. With inbound
  // principals of 100, 40 and 60 and the second row excluded, the result is 160.
  if (excluded_id) {
    // Summed again without the row, not subtracted: the same value a pass that skips it gives.
    pools.principal_returned_thb = 0;
    for (const ActiveRow& row : rows_) {
      if (!row.outbound && row.id != *excluded_id) pools.principal_returned_thb += row.principal_thb;
    }
  }
  return pools;
}

DeclaredFigures LedgerFigures::declared_figures(int year) const {
  // Dates are compared as text, which matches calendar order for four-digit years in
  // year-month-day form. The upper bound is exclusive: for 2024 the range runs from "2024-01-01"
  // up to but not including "2025-01-01".
  std::string first_day = std::to_string(year) + "-01-01", next_year = std::to_string(year + 1) + "-01-01";
  std::vector<const ActiveRow*> dated;
  for (const ActiveRow& row : rows_) {
    if (row.outbound || !row.event_date) continue;
    if (*row.event_date >= first_day && *row.event_date < next_year) dated.push_back(&row);
  }
  // Summed in event_date order (ids ascending within a day), as the year's rows are listed.
  std::stable_sort(dated.begin(), dated.end(),
                   [](const ActiveRow* a, const ActiveRow* b) { return *a->event_date < *b->event_date; });
  DeclaredFigures figures;
  for (const ActiveRow* row : dated) {
    figures.principal += row->principal_thb;
    figures.gross += row->received_thb;
    // Principal and gross cover every dated row, but gain and dividend go to one side only. A
    // flagged row with gain 30 and dividend 10 raises gains by 30 and dividends by 10; an
    // unflagged one with 5 and 2 adds 7 to pre_2024.
    if (row->post_2024_income) {
      figures.gains += row->capital_gain_thb;
      figures.dividends += row->dividend_thb;
      ++figures.counted;
      if (row->dividend_thb > 0) ++figures.with_dividend;
    } else {
      figures.pre_2024 += row->capital_gain_thb + row->dividend_thb;
      ++figures.pre_2024_count;
    }
  }
  return figures;
}

}  // namespace nuvra::foreign
