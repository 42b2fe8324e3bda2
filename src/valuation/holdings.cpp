/*
 * Creates, edits and deletes rows of `holdings`, each inside the callback handed to
 * portfolio_write, so the look-ups behind a check and the write that relies on them share one
 * unit. A create settles the symbol first, since the duplicate check needs its final form, and
 * only then builds the row. Edits and deletes start from require_holding, whose exception leaves
 * the callback before anything is changed.
 */
#include "valuation/holdings.h"

#include "core/errors.h"
#include "core/text.h"
#include "store/holding_ids.h"
#include "valuation/holding_lifecycle.h"
#include "valuation/portfolio_write.h"
#include "valuation/sources.h"

namespace nuvra {
namespace {

// ---- create ----

void check_fund_fields(Session& session, const Json& request) {
  auto proj_id = member_text(request, "proj_id");
  if (!proj_id || proj_id->empty()) {
    throw HttpError::bad_request(error_codes::fund_proj_id_required,
                                 "mutual_fund requires proj_id (use /fund-search to pick)");
  }
  auto statement = session.prepare("SELECT 1 FROM fund_master WHERE proj_id = ?");
  statement.bind(1, *proj_id);
  if (!statement.step()) {
    throw HttpError::bad_request(error_codes::fund_not_in_register,
                                 "proj_id " + *proj_id + " not in fund_master — refresh fund index");
  }
  auto fund_class = member_text(request, "fund_class_name");
  if (!fund_class || fund_class->empty()) {
    throw HttpError::bad_request(error_codes::fund_class_required, "mutual_fund requires fund_class_name");
  }
}

// Looks across every asset type, so it is stricter than refuse_duplicate, which compares the type
// and symbol pair.
bool symbol_taken(Session& session, const std::string& symbol) {
  auto statement = session.prepare("SELECT 1 FROM holdings WHERE symbol = ? LIMIT 1");
  statement.bind(1, symbol);
  return statement.step();
}

// "RE-{largest real-estate id + 1}", or "RE-" + 8 random hex digits when that is taken.
std::string generate_re_symbol(App& app, Session& session) {
  // With 7 as the largest real-estate id this gives "RE-8"; with no real estate COALESCE turns the
  // null into 0 and gives "RE-1". The number need not equal the new row's id, which
  // next_holding_id picks separately.
  auto statement = session.prepare("SELECT COALESCE(MAX(id), 0) AS top FROM holdings WHERE asset_type = 'real_estate'");
  statement.step();
  std::string symbol = "RE-" + std::to_string(statement.get_int("top") + 1);
  if (!symbol_taken(session, symbol)) return symbol;
  return "RE-" + app.random().uuid4().substr(0, 8);
}

void refuse_duplicate(Session& session, const std::string& asset_type, const std::string& symbol) {
  auto existing = select_one<Holding>(session, "WHERE asset_type = ? AND symbol = ?", asset_type, symbol);
  if (existing) {
    throw HttpError::conflict(error_codes::holding_exists, "holding already exists: " + asset_type + "/" + symbol +
                                                               " (id=" + std::to_string(existing->id) + ")");
  }
}

}  // namespace

Holding require_holding(Session& session, std::int64_t holding_id) {
  auto holding = find_row<Holding>(session, holding_id);
  if (!holding) {
    throw HttpError::not_found(error_codes::holding_not_found, "holding " + std::to_string(holding_id) + " not found");
  }
  return *holding;
}

Holding create_holding(App& app, Session& session, const Json& request) {
  std::string asset_type = member_text(request, "asset_type").value_or("");
  std::vector<std::int64_t> changed;  // the new id, known once the row is written
  Holding created = portfolio_write(app, session, changed, [&] {
    // An absent asset_type has become "" by here, so it skips the fund checks.
    if (asset_type == "mutual_fund") check_fund_fields(session, request);
    std::string symbol = trim(member_text(request, "symbol").value_or(""));
    if (symbol.empty()) {
      if (asset_type != "real_estate") throw HttpError::bad_request(error_codes::symbol_required, "symbol is required");
      symbol = generate_re_symbol(app, session);
    }
    // Generated symbols pass through here too, including the random form, which generate_re_symbol
    // does not look up.
    refuse_duplicate(session, asset_type, symbol);
    Holding holding;
    apply_json(holding, request);
    // Set after apply_json so that the settled values win over the raw body: " ABC " is stored as
    // "ABC", the form just checked for duplicates.
    holding.asset_type = asset_type;
    holding.symbol = symbol;
    holding.id = next_holding_id(session);  // never the id of a deleted holding
    insert_row(session, holding, app.clock());
    // portfolio_write was handed this vector while it was still empty; the callback fills it
    // through the reference capture.
    changed = {holding.id};
    return holding;
  });
  return created;
}

Holding update_holding(App& app, Session& session, std::int64_t holding_id, const Json& request) {
  Holding updated = portfolio_write(app, session, {holding_id}, [&] {
    Holding holding = require_holding(session, holding_id);
    Json changes = request;
    // These keys are dropped silently, not refused, so the stored values stand. As type and symbol
    // cannot change, an edit needs no duplicate check.
    for (const char* fixed : {"asset_type", "symbol", "proj_id", "is_shared", "share_fields"}) changes.erase(fixed);
    apply_json(holding, changes);
    update_row(session, holding, app.clock());
    return holding;
  });
  // Runs once portfolio_write has returned, on the row as saved. A null is_shared counts as not
  // shared, and the hook may be unset.
  if (updated.asset_type == "real_estate" && updated.is_shared.value_or(false)) {
    if (const auto& republish = valuation_sources().republish_listing) republish(app);
  }
  return updated;
}

void delete_holding(App& app, Session& session, std::int64_t holding_id) {
  portfolio_write(app, session, {holding_id}, [&] {
    Holding holding = require_holding(session, holding_id);
    // Must follow the look-up, so an unknown id gives 404 before any dependent row is touched.
    on_holding_deleted(app, session, holding_id);  // its trades, leases and links; snapshots stay
    delete_row(session, holding);
  });
}

}  // namespace nuvra
