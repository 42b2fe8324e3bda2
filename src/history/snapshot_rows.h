// Building and storing snapshot rows from holding views, shared by the daily write and the
// synthetic history.
#pragma once

#include <string>
#include <vector>

#include "core/clock.h"
#include "store/database.h"
#include "history/rows.h"
#include "valuation/holding_view.h"

namespace nuvra {

// The holding snapshot of one view on `day`.
HoldingSnapshot holding_snapshot_of(const HoldingView& view, CivilDate day);

// Sums of one date's holding rows into the portfolio row (market values null as 0):
// total, cost, and the cash, bond, equity (US and SG shares), gold, fund and property buckets.
PortfolioSnapshot portfolio_snapshot_of(const std::vector<HoldingSnapshot>& holdings, CivilDate day);

// Deletes a date's holding and portfolio rows and inserts new ones, with statements
// prepared once for the whole transaction.
class SnapshotWriter {
 public:
  SnapshotWriter(Session& session, const Clock& clock);
  void clear_date(CivilDate day);
  void add(HoldingSnapshot& row);
  void add(PortfolioSnapshot& row);

 private:
  const Clock& clock_;
  Statement delete_holdings_;
  Statement delete_portfolio_;
  Statement insert_holding_;
  Statement insert_portfolio_;
};

}  // namespace nuvra
