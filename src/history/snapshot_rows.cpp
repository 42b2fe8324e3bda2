/*
 * Turns valued holdings into snapshot rows, sums those into the portfolio row of the day and
 * writes both kinds through prepared statements. To rewrite a day, call clear_date first and then
 * add each row, because the inserts do not replace rows that already exist. The writer starts no
 * transaction itself, so a caller that wants the deletes and inserts to succeed or fail together
 * must provide one.
 */
#include "history/snapshot_rows.h"

#include "store/row_mapping.h"

namespace nuvra {
namespace {

// Builds the statement from the row type's own column names, giving for two columns "(a, b) VALUES
// (?, ?)". Values are never put into the text.
template <class R>
std::string insert_sql() {
  std::string columns, marks;
  for (const auto& name : row_column_names<R>()) {
    columns += (columns.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
  }
  return "INSERT INTO " + std::string(R::TABLE) + " (" + columns + ") VALUES (" + marks + ")";
}

template <class R>
void insert_with(Statement& statement, R& row, const Clock& clock) {
  // Stamping comes before binding so that the stamped values are the ones stored. It works on the
  // caller's row, which is why add takes a non-const reference.
  row_detail::stamp_insert(row, clock);
  statement.reset();
  // Statement parameters are numbered from 1.
  int index = 1;
  R::fields(row, [&](const char*, const auto& member) { row_columns::bind(statement, index++, member); });
  statement.run();
}

}  // namespace

HoldingSnapshot holding_snapshot_of(const HoldingView& view, CivilDate day) {
  HoldingSnapshot row;
  row.snapshot_date = day;
  row.holding_id = view.holding.id;
  row.asset_type = view.holding.asset_type;
  row.symbol = view.holding.symbol;
  row.quantity = view.holding.quantity;
  row.price_native = view.current_price_native;
  row.native_ccy = view.holding.native_ccy;
  row.fx_to_thb = 1.0;
  // The rate is recovered from the two market values: 3500 baht over 100 native units gives 35. A
  // missing or zero native value cannot give a rate, so 1.0 stays.
  if (view.market_value_native && *view.market_value_native != 0.0 && view.market_value_thb) {
    row.fx_to_thb = *view.market_value_thb / *view.market_value_native;
  }
  row.mv_native = view.market_value_native;
  row.mv_thb = view.market_value_thb;
  row.cost_total_native = view.cost_total_native;
  row.cost_total_thb = view.cost_total_thb;
  row.avg_cost_native = view.holding.avg_cost_native;
  row.price_source = view.price_source;
  return row;
}

PortfolioSnapshot portfolio_snapshot_of(const std::vector<HoldingSnapshot>& holdings, CivilDate day) {
  PortfolioSnapshot row;
  row.snapshot_date = day;
  for (const auto& holding : holdings) {
    // A holding without a market value adds 0 here but still adds its full cost below, which
    // lowers the day's apparent gain.
    double value = holding.mv_thb.value_or(0.0);
    row.total_mv_thb += value;
    row.total_cost_thb += holding.cost_total_thb;
    const std::string& type = holding.asset_type;
    // A type not named in this chain counts in the totals only, so the split can sum to less than
    // total_mv_thb.
    if (type == "cash") row.cash_thb += value;
    else if (type == "thai_bond") row.bond_thb += value;
    else if (type == "us_equity" || type == "sg_equity") row.equity_thb += value;
    else if (type == "gold_physical") row.gold_thb += value;
    else if (type == "mutual_fund") row.mf_thb += value;
    else if (type == "real_estate") row.real_estate_thb += value;
  }
  row.holdings_count = static_cast<std::int64_t>(holdings.size());
  return row;
}

// The statements are prepared once here and reused for every row and day.
SnapshotWriter::SnapshotWriter(Session& session, const Clock& clock)
    : clock_(clock),
      delete_holdings_(session.prepare("DELETE FROM holding_snapshot WHERE snapshot_date = ?")),
      delete_portfolio_(session.prepare("DELETE FROM portfolio_snapshot WHERE snapshot_date = ?")),
      insert_holding_(session.prepare(insert_sql<HoldingSnapshot>())),
      insert_portfolio_(session.prepare(insert_sql<PortfolioSnapshot>())) {}

// Removes the holding rows and the portfolio row of the day; a day with no rows is left as it was.
void SnapshotWriter::clear_date(CivilDate day) {
  for (Statement* statement : {&delete_holdings_, &delete_portfolio_}) {
    statement->reset();
    row_columns::bind(*statement, 1, day);
    statement->run();
  }
}

// The row type selects the overload and with it the table.
void SnapshotWriter::add(HoldingSnapshot& row) { insert_with(insert_holding_, row, clock_); }
void SnapshotWriter::add(PortfolioSnapshot& row) { insert_with(insert_portfolio_, row, clock_); }

}  // namespace nuvra
