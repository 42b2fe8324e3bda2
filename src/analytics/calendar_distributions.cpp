/*
 * Fills in missing dividend transactions of mutual funds from the fund provider's payment history.
 * For each payment the holding's trades are replayed to find the units held on that day, and the
 * payment is inserted as units × value per unit unless that date already has a dividend. The
 * history is fetched before the write unit opens, and the holdings cache is dropped after it
 * closes, when rows were added.
 */
#include "analytics/calendar_distributions.h"

#include <algorithm>
#include <cmath>

#include "analytics/calendar_lookups.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/numbers.h"
#include "providers/fund_nav_provider.h"
#include "store/row_mapping.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {
namespace {

constexpr int BACKFILL_HISTORY_ROWS = 200;

// Units held at the end of `day`, replayed from the trades (their state does not matter:
// the SEC record says the fund paid whoever held units then).
double units_on(const std::vector<Transaction>& trades, CivilDate day) {
  double units = 0.0;
  for (const auto& trade : trades) {
    // Stopping here relies on trades sorted by order date, as the query in backfill_holding
    // returns them. A trade made on the day itself still counts.
    if (trade.order_date > day) break;
    double moved = trade.units.value_or(0.0);
    if (trade.type == "buy" || trade.type == "swap_in") {
      units += moved;
    } else if (trade.type == "sell" || trade.type == "swap_out") {
      units -= std::fabs(moved);
    } else if (trade.type == "adjust") {
      units += moved;
    }
    // Clamped after each trade, not once at the end: buying 10, selling 15 and buying 5 leaves 5
    // units, where a plain sum would leave 0.
    units = std::max(0.0, units);
  }
  return units;
}

// Compares the date alone, not the amount, so a dividend entered by hand blocks the payment too.
// Because it runs inside the write unit, it also finds rows inserted earlier in the same run.
bool has_dividend_on(Session& session, std::int64_t holding_id, CivilDate day) {
  auto statement =
      session.prepare("SELECT 1 FROM transactions WHERE holding_id = ? AND type = 'dividend' AND order_date = ? LIMIT 1");
  row_columns::bind(statement, 1, holding_id);
  row_columns::bind(statement, 2, day);
  return statement.step();
}

}  // namespace

Json backfill_holding(App& app, Session& session, const Holding& holding) {
  if (holding.asset_type != "mutual_fund" || !holding.proj_id || holding.proj_id->empty()) {
    return {{"holding_id", holding.id}, {"events_added", 0}, {"skipped", "not MF"}};
  }
  Json items;
  try {
    // Asked outside the write unit, so that the database's write lock is not held while the
    // provider answers.
    items = app.service<FundNavProvider>().fetch_dividend_history(*holding.proj_id, BACKFILL_HISTORY_ROWS);
  } catch (const std::exception& error) {
    return {{"holding_id", holding.id}, {"error", std::string("SEC fetch failed: ") + error.what()}};
  }
  std::string fund_class = holding.fund_class_name.value_or("");
  std::vector<Json> rows;
  for (const auto& item : items.is_array() ? items : Json::array()) {
    if (!fund_class.empty() && member_text(item, "class_abbr_name").value_or("") != fund_class) continue;
    rows.push_back(item);
  }
  if (rows.empty() && !fund_class.empty()) {
    return {{"holding_id", holding.id}, {"symbol", holding.symbol}, {"events_added", 0}, {"events_seen", 0},
            {"note", "no SEC records for class"}};
  }
  int added = 0, duplicates = 0, before_purchase = 0;
  session.write([&] {
    // One read serves the whole loop: the dividends inserted below are of a type units_on passes
    // over, so they cannot change the units. The id settles the order of trades made on one day.
    auto trades = select_rows<Transaction>(session, "WHERE holding_id = ? ORDER BY order_date, id", holding.id);
    for (const auto& item : rows) {
      auto payment = payment_of(item);
      if (!payment || !(payment->value_per_unit > 0.0)) continue;
      if (has_dividend_on(session, holding.id, payment->date)) {
        ++duplicates;
        continue;
      }
      double units = units_on(trades, payment->date);
      if (units <= 0.0) {
        ++before_purchase;
        continue;
      }
      Transaction dividend;
      dividend.holding_id = holding.id;
      dividend.type = "dividend";
      dividend.state = "settled";
      dividend.order_date = payment->date;
      dividend.effective_date = payment->date;
      dividend.amount_native = units * payment->value_per_unit;
      dividend.nav_used = payment->value_per_unit;
      dividend.notes = "SEC backfill · " + format_fixed(payment->value_per_unit, 4) + "/unit × " +
                       format_fixed(units, 4) + " units";
      insert_row(session, dividend, app.clock());
      ++added;
    }
  });
  if (added > 0) app.service<PortfolioCache>().invalidate_holdings_cache();
  return {{"holding_id", holding.id},      {"symbol", holding.symbol},
          {"class", holding.fund_class_name ? Json(*holding.fund_class_name) : Json(nullptr)},
          {"events_seen", static_cast<int>(rows.size())},
          {"events_added", added},         {"skipped_dup", duplicates},
          {"skipped_pre_buy", before_purchase}};
}

Json backfill_all(App& app, Session& session) {
  Json results = Json::array();
  std::int64_t total = 0;
  for (const auto& holding : list_holding_rows(session)) {
    if (holding.asset_type != "mutual_fund") continue;
    Json result;
    // Each holding commits its own write unit, so a failure here leaves the rows added for earlier
    // holdings in place.
    try {
      result = backfill_holding(app, session, holding);
    } catch (const std::exception& error) {
      logger("income")->warn("distributions: back-fill of holding {} failed: {}", holding.id, error.what());
      result = {{"holding_id", holding.id}, {"symbol", holding.symbol}, {"error", error.what()}};
    }
    // Results that report an error carry no such member and count as 0.
    total += result.value("events_added", std::int64_t{0});
    results.push_back(std::move(result));
  }
  return {{"total_added", total}, {"holdings", std::move(results)}};
}

Json backfill_holding_by_id(App& app, Session& session, std::int64_t holding_id) {
  auto holding = find_holding(session, holding_id);
  if (!holding) {
    throw HttpError::not_found(error_codes::holding_not_found, "holding " + std::to_string(holding_id) + " not found");
  }
  return backfill_holding(app, session, *holding);
}

}  // namespace nuvra
