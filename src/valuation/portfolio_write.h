// The write unit of the data the portfolio payload is built from (holdings, trades, and
// every side table a holding view reads): one write transaction, then the holdings caches
// dropped, so the next read recomputes from the committed rows.
//
// Contract:
// - `work` runs inside Session::write: it commits when `work` returns and rolls back when
//   it throws. The caches are dropped after the commit only; a refused or failed write
//   rethrows and leaves them as they were.
// - Network look-ups belong before the call, never inside `work` (the write lock is held).
// - The form with `holding_ids` is for a write that changes only those holdings' rows and
//   their own trades: after the commit only their views are invalidated
//   (PortfolioCache::invalidate_holdings), the others are kept. The list is read after the
//   commit, so `work` may fill it (a created holding's new id).
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "context/app.h"
#include "store/database.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

namespace portfolio_write_detail {

// Runs `work` in one write transaction, then `after_commit` (only once it has committed).
template <class F, class After>
auto write_then(Session& session, F&& work, After&& after_commit) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    session.write(std::forward<F>(work));
    after_commit();
  } else {
    auto result = session.write(std::forward<F>(work));
    after_commit();
    return result;
  }
}

}  // namespace portfolio_write_detail

template <class F>
auto portfolio_write(App& app, Session& session, F&& work) {
  return portfolio_write_detail::write_then(session, std::forward<F>(work),
                                            [&] { app.service<PortfolioCache>().invalidate_holdings_cache(); });
}

template <class F>
auto portfolio_write(App& app, Session& session, const std::vector<std::int64_t>& holding_ids, F&& work) {
  return portfolio_write_detail::write_then(session, std::forward<F>(work),
                                            [&] { app.service<PortfolioCache>().invalidate_holdings(holding_ids); });
}

}  // namespace nuvra
