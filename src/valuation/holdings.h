// Holdings: the user's writes to `holdings` from the portfolio screens (create, edit,
// delete), and the look-up every holding write and trade starts from.
//
// Contract:
// - Bodies arrive validated (valuation/schemas.h): create bodies without nulls,
//   update bodies partial with nulls kept.
// - Each write is one portfolio_write unit (valuation/portfolio_write.h): one BEGIN
//   IMMEDIATE transaction naming the holding it changes, whose view alone is invalidated
//   after the commit (the other views are kept).
// - Every check runs before the first row is written; refused requests throw HttpError
//   (400, 404, 409, codes in core/error_codes.h) and change nothing.
// - Symbols are unique per asset type; a real-estate holding without one gets "RE-<n>".
#pragma once

#include <cstdint>
#include <string>

#include "context/app.h"
#include "core/json.h"
#include "store/database.h"
#include "valuation/rows.h"

namespace nuvra {

// The holding with this id; HttpError 404 (holding_not_found) when there is none.
Holding require_holding(Session& session, std::int64_t holding_id);

Holding create_holding(App& app, Session& session, const Json& request);
Holding update_holding(App& app, Session& session, std::int64_t holding_id, const Json& request);
void delete_holding(App& app, Session& session, std::int64_t holding_id);

}  // namespace nuvra
