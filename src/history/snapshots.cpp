/*
 * Turns the current holding views into dated rows, reads those rows back as JSON series, and can
 * fill past dates with synthetic values. Both writers take the same path: views from
 * PortfolioCache, a row per view through holding_snapshot_of, then a roll-up of those same rows
 * through portfolio_snapshot_of, stored by one SnapshotWriter inside session.write. The views are
 * fetched before that transaction starts and their cache is invalidated after it ends. The two
 * series readers share date_range_sql and must bind its placeholders in the order it adds them.
 */
#include "history/snapshots.h"

#include <cmath>

#include "core/errors.h"
#include "core/logging.h"
#include "core/numbers.h"
#include "history/snapshot_rows.h"
#include "store/row_mapping.h"
#include "store/safety_copies.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {
namespace {

// Every refusal of this subsystem passes here; `code` is the stable name of the refusal.
[[noreturn]] void refuse(int status, Json detail, const char* code) {
  throw HttpError(status, code, std::move(detail));
}

// The keys are shorter than those portfolio_history gives for the same columns, such as mv_thb
// against total_mv_thb, so a client cannot read both answers with one shape.
Json snapshot_result(const PortfolioSnapshot& row) {
  return Json{{"date", iso_date(row.snapshot_date)},
              {"holdings", row.holdings_count},
              {"mv_thb", row.total_mv_thb},
              {"cost_thb", row.total_cost_thb},
              {"cash", row.cash_thb},
              {"bond", row.bond_thb},
              {"equity", row.equity_thb},
              {"gold", row.gold_thb},
              {"mf", row.mf_thb},
              {"real_estate", row.real_estate_thb},
              {"net_external_flow_thb", row.net_external_flow_thb}};
}

// Where the WHERE clause of a dated series read starts and ends.
std::string date_range_sql(const char* first_condition, std::optional<CivilDate> start, std::optional<CivilDate> end) {
  // The caller supplies the first condition because each bound is joined on with AND. A missing
  // bound adds no placeholder, so the callers count their bind positions instead of fixing them.
  std::string sql = first_condition;
  if (start) sql += " AND snapshot_date >= ?";
  if (end) sql += " AND snapshot_date <= ?";
  return sql + " ORDER BY snapshot_date";
}

// The normal draw of one synthetic day's growth by asset type: {drift, volatility}.
std::pair<double, double> synthetic_draw_of(const std::string& asset_type) {
  // Zero volatility makes the seeding loop skip the random draw.
  if (asset_type == "cash") return {0.0, 0.0};
  // Asset types not named below keep this 1% spread.
  double vol = 0.01;
  if (asset_type == "thai_bond") vol = 0.001;
  else if (asset_type == "mutual_fund") vol = 0.011;
  else if (asset_type == "us_equity") vol = 0.014;
  else if (asset_type == "sg_equity") vol = 0.012;
  else if (asset_type == "gold_physical") vol = 0.013;
  return {0.00027, vol};
}

// Divides a current value back to a past one: 110 at scale 1.1 gives 100. Null and zero both come
// out as null, and a scale that is not positive leaves the value unchanged.
std::optional<double> scaled_down(std::optional<double> value, double scale) {
  if (!value || *value == 0.0) return std::nullopt;
  return scale > 0 ? *value / scale : *value;
}

// Looks in both tables because clear_date deletes from both. The numbered parameters let two binds
// serve four places, and the query gives one row or none, so step() is itself the answer.
bool has_snapshots_between(Session& session, CivilDate first, CivilDate last) {
  auto statement = session.prepare(
      "SELECT 1 AS found WHERE EXISTS (SELECT 1 FROM portfolio_snapshot WHERE snapshot_date BETWEEN ?1 AND ?2) "
      "OR EXISTS (SELECT 1 FROM holding_snapshot WHERE snapshot_date BETWEEN ?1 AND ?2)");
  statement.bind(1, iso_date(first)).bind(2, iso_date(last));
  return statement.step();
}

}  // namespace

double net_external_flow(Session& session, CivilDate day) {
  auto statement = session.prepare(
      "SELECT type, amount_native FROM transactions WHERE order_date = ? AND type IN ('deposit', 'withdraw') "
      "AND amount_native IS NOT NULL");
  statement.bind(1, iso_date(day));
  double flow = 0.0;
  while (statement.step()) {
    double amount = statement.get_double("amount_native");
    // The sign a withdrawal is stored with does not matter: after a deposit of 1000, a withdrawal
    // of 300 or of -300 leaves 700. A deposit keeps its own sign.
    flow += statement.get_text("type") == "deposit" ? amount : -std::abs(amount);
  }
  return flow;
}

Json write_snapshot(App& app, Session& session, std::optional<CivilDate> day) {
  CivilDate date = day.value_or(app.clock().today());
  // A given `day` sets the date on the rows and picks the transactions counted as flow; the
  // holdings and their values still come from the views as they are now.
  auto entry = app.service<PortfolioCache>().list_holdings(false);
  PortfolioSnapshot total = session.write([&] {
    SnapshotWriter writer(session, app.clock());
    // Without this, a holding that is no longer among the views would keep its old row for the
    // date.
    writer.clear_date(date);
    std::vector<HoldingSnapshot> rows;
    rows.reserve(entry->views.size());
    for (const auto& view : entry->views) {
      rows.push_back(holding_snapshot_of(view, date));
      // The row is kept as well as stored, because the roll-up is summed from these rows and not
      // read back from the table.
      writer.add(rows.back());
    }
    PortfolioSnapshot portfolio = portfolio_snapshot_of(rows, date);
    // The roll-up is built from holding rows alone, so the flow is filled in from the transactions
    // before the row is added.
    portfolio.net_external_flow_thb = net_external_flow(session, date);
    writer.add(portfolio);
    return portfolio;
  });
  // If the cache were dropped before the commit, the views could be rebuilt from the rows about to
  // be replaced. When the write throws, this line is not reached.
  app.service<PortfolioCache>().invalidate_holdings_cache();
  logger("portfolio.snapshot")
      ->info("snapshot {}: {} holdings, total {} THB", iso_date(date), total.holdings_count,
             format_fixed(total.total_mv_thb, 2));
  return snapshot_result(total);
}

Json backfill_today(App& app) {
  Session session = app.db().session();
  return write_snapshot(app, session);
}

Json portfolio_history(Session& session, std::optional<CivilDate> start, std::optional<CivilDate> end) {
  auto statement = session.prepare(
      "SELECT snapshot_date, total_mv_thb, total_cost_thb, cash_thb, bond_thb, equity_thb, gold_thb, mf_thb, "
      "real_estate_thb, holdings_count, net_external_flow_thb FROM portfolio_snapshot " +
      date_range_sql("WHERE 1 = 1", start, end));
  int index = 1;
  if (start) statement.bind(index++, iso_date(*start));
  if (end) statement.bind(index++, iso_date(*end));
  Json series = Json::array();
  while (statement.step()) {
    // Keeps the YYYY-MM-DD part should the stored text carry a time after it.
    series.push_back(Json{{"date", statement.get_text("snapshot_date").substr(0, 10)},
                          {"total_mv_thb", statement.get_double("total_mv_thb")},
                          {"total_cost_thb", statement.get_double("total_cost_thb")},
                          {"cash_thb", statement.get_double("cash_thb")},
                          {"bond_thb", statement.get_double("bond_thb")},
                          {"equity_thb", statement.get_double("equity_thb")},
                          {"gold_thb", statement.get_double("gold_thb")},
                          {"mf_thb", statement.get_double("mf_thb")},
                          {"real_estate_thb", statement.get_double("real_estate_thb")},
                          {"holdings_count", statement.get_int("holdings_count")},
                          {"net_external_flow_thb", statement.get_double("net_external_flow_thb")}});
  }
  return Json{{"series", std::move(series)}};
}

Json holding_history(Session& session, std::int64_t holding_id, std::optional<CivilDate> start,
                     std::optional<CivilDate> end) {
  auto statement = session.prepare(
      "SELECT snapshot_date, symbol, asset_type, quantity, price_native, native_ccy, mv_native, mv_thb, "
      "cost_total_thb, avg_cost_native, price_source FROM holding_snapshot " +
      date_range_sql("WHERE holding_id = ?", start, end));
  // The holding id takes placeholder 1, so `start` is 2 and `end` is 3, or 2 when there is no
  // start.
  int index = 1;
  statement.bind(index++, holding_id);
  if (start) statement.bind(index++, iso_date(*start));
  if (end) statement.bind(index++, iso_date(*end));
  Json series = Json::array();
  while (statement.step()) {
    series.push_back(Json{{"date", statement.get_text("snapshot_date").substr(0, 10)},
                          {"symbol", statement.get_text("symbol")},
                          {"asset_type", statement.get_text("asset_type")},
                          {"quantity", statement.get_double("quantity")},
                          {"price_native", row_columns::to_json(statement.opt_double("price_native"))},
                          {"native_ccy", statement.get_text("native_ccy")},
                          {"mv_native", row_columns::to_json(statement.opt_double("mv_native"))},
                          {"mv_thb", statement.get_double("mv_thb")},
                          {"cost_total_thb", statement.get_double("cost_total_thb")},
                          {"avg_cost_native", statement.get_double("avg_cost_native")},
                          {"price_source", statement.get_text("price_source")}});
  }
  return Json{{"series", std::move(series)}};
}

Json seed_synthetic_history(App& app, int days) {
  // Zero is accepted and seeds today alone.
  if (days < 0 || days > SYNTHETIC_MAX_DAYS) {
    refuse(422, "days must be between 0 and " + std::to_string(SYNTHETIC_MAX_DAYS), "days_out_of_range");
  }
  CivilDate today = app.clock().today();
  CivilDate first = add_days(today, -days);
  auto entry = app.service<PortfolioCache>().list_holdings(false);
  // The lambda's scope ends this session before the safety copy is taken.
  bool replaces = [&] {
    Session session = app.db().session();
    return has_snapshots_between(session, first, today);
  }();
  if (replaces) {
    try {
      snapshot_db(app.db(), app.clock(), "pre-seed");
    } catch (const std::exception& error) {
      logger("portfolio.snapshot")->error("synthetic history: safety copy failed, nothing replaced: {}", error.what());
      refuse(500, "ไม่สามารถสำรองฐานข้อมูลก่อนสร้างประวัติจำลองได้ จึงไม่ได้เปลี่ยนแปลงข้อมูล", "pre_seed_copy_failed");
    }
  }
  Random& random = app.random();
  Session session = app.db().session();
  session.write([&] {
    SnapshotWriter writer(session, app.clock());
    std::vector<HoldingSnapshot> rows;
    for (int offset = days; offset >= 0; --offset) {
      CivilDate date = add_days(today, -offset);
      writer.clear_date(date);
      rows.clear();
      for (const auto& view : entry->views) {
        auto [drift, vol] = synthetic_draw_of(view.holding.asset_type);
        // A normal draw needs a positive spread: cash simply grows by its drift.
        double growth = vol > 0 ? random.normal(drift, vol) : drift;
        // Growth is drawn anew for each holding and date, then compounded over the whole distance
        // to today, so a date is worked out from the current value and not from its neighbour.
        // With growth 0.01 and offset 10 the scale is about 1.1046, and 1000 becomes about 905.29.
        // At offset 0 the scale is 1.
        double scale = std::pow(1.0 + growth, offset);
        HoldingSnapshot row = holding_snapshot_of(view, date);
        // A zero THB value stays zero here, while the two native fields below turn zero into null.
        // Quantity and costs stay as holding_snapshot_of set them.
        if (scale > 0 && row.mv_thb) row.mv_thb = *row.mv_thb / scale;
        row.price_native = scaled_down(view.current_price_native, scale);
        row.mv_native = scaled_down(view.market_value_native, scale);
        // Marks the row as synthetic for readers of the holding series, which return this column.
        row.price_source = "seed_synthetic";
        writer.add(row);
        // Moved only after add, which needs the complete row.
        rows.push_back(std::move(row));
      }
      PortfolioSnapshot portfolio = portfolio_snapshot_of(rows, date);
      portfolio.real_estate_thb = 0.0;
      portfolio.net_external_flow_thb = 0.0;
      writer.add(portfolio);
    }
  });
  app.service<PortfolioCache>().invalidate_holdings_cache();
  logger("portfolio.snapshot")->info("synthetic history: {} days ending {}", days, iso_date(today));
  // seeded_days repeats the argument, one less than the number of dates written.
  return Json{{"seeded_days", days}, {"end_date", iso_date(today)}};
}

}  // namespace nuvra
