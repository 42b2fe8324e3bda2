/*
 * Thin look-ups over the generic row mapper: one goes by key, the others pass an SQL tail that
 * fixes the row order.
 */
#include "valuation/rows.h"

namespace nuvra {

std::optional<Holding> find_holding(Session& session, std::int64_t holding_id) {
  return find_row<Holding>(session, holding_id);
}

std::vector<Holding> list_holding_rows(Session& session) { return select_rows<Holding>(session, "ORDER BY id"); }

std::vector<Transaction> holding_transactions(Session& session, std::int64_t holding_id) {
  // The id breaks ties between trades ordered on the same day.
  return select_rows<Transaction>(session, "WHERE holding_id = ? ORDER BY order_date, id", holding_id);
}

}  // namespace nuvra
