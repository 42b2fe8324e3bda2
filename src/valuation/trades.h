// Holdings and trades: every write the user makes to `holdings` and `transactions` from
// the portfolio screens (create, edit, delete, buy, sell, swap) and the transaction list.
//
// Contract:
// - Bodies arrive validated (validation/request_schemas.h): create bodies without nulls,
//   update bodies partial with nulls kept, dates as "YYYY-MM-DD".
// - Each write is one BEGIN IMMEDIATE transaction that re-reads the holdings it changes, so
//   concurrent trades on one holding all count and a sell never takes more than is held.
//   Price look-ups for the trade date (network) happen before the transaction, never inside.
// - Every check runs before the first row is written; refused requests throw HttpError
//   (400, 404, 409) and change nothing. Each successful write ends with
//   invalidate_holdings (of the holdings it changed) after the commit.
// - `quantity` is never negative and `avg_cost_native` is 0 whenever `quantity` is 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "store/database.h"
#include "valuation/rows.h"

namespace nuvra {

Holding create_holding(App& app, Session& session, const Json& request);
Holding update_holding(App& app, Session& session, std::int64_t holding_id, const Json& request);
void delete_holding(App& app, Session& session, std::int64_t holding_id);

Transaction record_buy(App& app, Session& session, std::int64_t holding_id, const Json& request);
Transaction record_sell(App& app, Session& session, std::int64_t holding_id, const Json& request);
std::pair<Transaction, Transaction> record_swap(App& app, Session& session, const Json& request);

std::vector<Transaction> list_transactions(Session& session, std::optional<std::int64_t> holding_id,
                                           std::int64_t limit = 200);

}  // namespace nuvra
