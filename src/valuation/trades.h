// Trades: the buy, sell and swap writes to `transactions` and the quantities and costs
// of the holdings they change, and the transaction list. Holding create, edit and delete
// are valuation/holdings.h.
//
// Contract:
// - Bodies arrive validated (valuation/schemas.h), dates as "YYYY-MM-DD".
// - Each write is one BEGIN IMMEDIATE transaction that re-reads the holdings it changes, so
//   concurrent trades on one holding all count and a sell never takes more than is held.
//   Price look-ups for the trade date (network) happen before the transaction, never inside.
// - Every check runs before the first row is written; refused requests throw HttpError
//   (400, 404, codes in core/error_codes.h) and change nothing. Each write is a
//   portfolio_write unit naming the holdings it changes, so those holdings' views are
//   invalidated after its commit.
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

Transaction record_buy(App& app, Session& session, std::int64_t holding_id, const Json& request);
Transaction record_sell(App& app, Session& session, std::int64_t holding_id, const Json& request);
std::pair<Transaction, Transaction> record_swap(App& app, Session& session, const Json& request);

std::vector<Transaction> list_transactions(Session& session, std::optional<std::int64_t> holding_id,
                                           std::int64_t limit = 200);

}  // namespace nuvra
