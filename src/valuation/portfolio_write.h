// The write unit of the data the portfolio payload is built from (holdings, trades, and
// every side table a holding view reads): one write transaction, then the holdings caches
// dropped, so the next read recomputes from the committed rows.
//
// Contract:
// - `work` runs inside Session::write: it commits when `work` returns and rolls back when
//   it throws. The caches are dropped after the commit only; a refused or failed write
//   rethrows and leaves them as they were.
// - Network look-ups belong before the call, never inside `work` (the write lock is held).
#pragma once

#include <type_traits>
#include <utility>

#include "context/app.h"
#include "store/database.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

template <class F>
auto portfolio_write(App& app, Session& session, F&& work) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    session.write(std::forward<F>(work));
    app.service<PortfolioCache>().invalidate_holdings_cache();
  } else {
    auto result = session.write(std::forward<F>(work));
    app.service<PortfolioCache>().invalidate_holdings_cache();
    return result;
  }
}

}  // namespace nuvra
