// The create / change / delete pattern every ledger table shares, each in one
// BEGIN IMMEDIATE transaction.
//
// Contract:
// - Bodies arrive validated (ledgers/schemas.h): create bodies hold their
//   non-null fields only, update bodies exactly the fields sent (a null clears).
// - An unknown id is refused with 404 "not found" before anything is written.
// - `Invalidate::yes` drops the holdings and payload caches after the commit, for tables
//   whose rows the summary shows.
#pragma once

#include <cstdint>
#include <functional>

#include "context/app.h"
#include "core/json.h"
#include "ledgers/refusal.h"
#include "store/database.h"
#include "store/row_mapping.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

enum class Invalidate { no, yes };

inline void after_ledger_write(App& app, Invalidate invalidate) {
  if (invalidate == Invalidate::yes) app.service<PortfolioCache>().invalidate_holdings_cache();
}

template <class R>
R require_ledger_row(Session& session, std::int64_t id) {
  auto row = find_row<R>(session, id);
  if (!row) refuse_not_found();
  return *row;
}

template <class R>
R create_ledger_row(App& app, Session& session, const Json& request, Invalidate invalidate) {
  R row{};
  apply_json(row, request);
  session.write([&] { insert_row(session, row, app.clock()); });
  after_ledger_write(app, invalidate);
  return row;
}

// `adjust` runs on the changed row inside the transaction, before it is written.
template <class R>
R update_ledger_row(App& app, Session& session, std::int64_t id, const Json& request, Invalidate invalidate,
                    const std::function<void(R&)>& adjust = {}) {
  R row = session.write([&] {
    R current = require_ledger_row<R>(session, id);
    apply_json(current, request);
    if (adjust) adjust(current);
    update_row(session, current, app.clock());
    return current;
  });
  after_ledger_write(app, invalidate);
  return row;
}

template <class R>
void delete_ledger_row(App& app, Session& session, std::int64_t id, Invalidate invalidate) {
  session.write([&] { delete_row(session, require_ledger_row<R>(session, id)); });
  after_ledger_write(app, invalidate);
}

}  // namespace nuvra
