/*
 * Works out the gain realized on executed sales and lists the US holdings with their withholding
 * rate. For the gains, all holdings are loaded into a map first, then each sale is matched with
 * its holding's present average cost and written straight into the JSON text. RealizedAnswers
 * keeps the finished text per year and drops it when the portfolio generation or the database path
 * changes. Its mutex guards the kept answers but is not held while the database is read.
 */
#include "analytics/tax_realized.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "analytics/answer_writer.h"
#include "valuation/portfolio_cache.h"
#include "valuation/rows.h"

namespace nuvra {
namespace {

constexpr const char* REALIZED_NOTE =
    "Approximation — assumes current avg_cost. For lot-level accuracy, track cost-basis per buy lot.";
constexpr const char* FULL_EXIT_NOTE =
    " Sales of holdings now fully sold (average cost reset to 0) or deleted have no cost basis: their gain is null "
    "and left out of the total.";
constexpr const char* W8BEN_NOTE = "W-8BEN reduces from 30% to 15%; ensure form filed with broker.";

// What a sale row needs of its holding.
struct HoldingCost {
  std::string symbol;
  std::string ccy;
  double avg_cost = 0.0;
};

}  // namespace

std::string realized_gains_text(Session& session, std::optional<int> year) {
  // Loaded whole so that each sale finds its holding without another query. The id of a deleted
  // holding is simply missing here, which the loop below handles.
  std::map<std::int64_t, HoldingCost> holdings;
  auto holding_rows = session.prepare("SELECT id, symbol, native_ccy, avg_cost_native FROM holdings");
  while (holding_rows.step()) {
    holdings[holding_rows.get_int("id")] = {holding_rows.get_text("symbol"), holding_rows.get_text("native_ccy"),
                                            holding_rows.get_double("avg_cost_native")};
  }
  // Narrow columns and the year as a range of ISO dates: 5,000 sales read in a few ms.
  std::string sql =
      "SELECT holding_id, order_date, units, amount_native FROM transactions WHERE type = 'sell' AND state = 'executed'";
  // The upper bound is excluded and is the next year's first day, so for 2024 a sale stamped
  // "2024-12-31T15:00" still counts: as text it sorts before "2025-01-01".
  if (year) sql += " AND order_date >= ? AND order_date < ?";
  auto sells = session.prepare(sql + " ORDER BY order_date, id");
  if (year) {
    // The year is checked to 1900..2999 by the endpoint, so four digits always suffice.
    sells.bind(1, std::to_string(*year) + "-01-01").bind(2, std::to_string(*year + 1) + "-01-01");
  }
  // Written row by row: a JSON tree of 5,000 rows costs several times the query.
  std::string out;
  out.reserve(64 * 1024);
  out += '{';
  MemberWriter answer{out};
  if (year) {
    answer.integer("year", *year);
  } else {
    answer.null("year");
  }
  // Opens the array by hand; the totals can only follow after the loop, when the last sale has
  // been read.
  answer.key("transactions") += '[';
  std::int64_t count = 0;
  double total_proceeds = 0.0;
  double total_gain = 0.0;
  bool any_without_basis = false;
  while (sells.step()) {
    std::int64_t holding_id = sells.get_int("holding_id");
    auto found = holdings.find(holding_id);
    const HoldingCost* holding = found == holdings.end() ? nullptr : &found->second;
    // The sign of the stored amounts is dropped, so a sale recorded with negative units gives the
    // same row as one with positive units.
    double units = std::fabs(sells.get_double("units"));
    double proceeds = std::fabs(sells.get_double("amount_native"));
    std::optional<double> basis;
    std::optional<double> gain;
    // An average cost of 0 means there is no basis, not that the units were free; otherwise the
    // whole proceeds would show as gain. Selling 10 units for 650 at an average cost of 50 gives a
    // basis of 500 and a gain of 150.
    if (holding && holding->avg_cost != 0.0) {
      basis = units * holding->avg_cost;
      gain = proceeds - *basis;
      total_gain += *gain;
    } else {
      any_without_basis = true;
    }
    // Sales without a basis count here but not in total_gain, so the difference between the two
    // totals is not the cost of the sales.
    total_proceeds += proceeds;
    // Each row has its own writer, so the commas between rows are written here, with none before
    // the first.
    if (count++ > 0) out += ',';
    out += '{';
    MemberWriter row{out};
    // Keeps the date and cuts off a time of day if there is one.
    row.text("date", sells.get_text("order_date").substr(0, 10));
    row.integer("holding_id", holding_id);
    row.text("symbol", holding ? holding->symbol : "—");
    row.number("units", units);
    row.number("proceeds_native", proceeds);
    row.number_or_null("cost_basis_native", basis);
    row.number_or_null("realized_gain_native", gain);
    row.text("ccy", holding ? holding->ccy : "THB");
    out += '}';
  }
  out += ']';
  answer.integer("count", count);
  answer.number("total_proceeds_native", total_proceeds);
  answer.number("total_realized_gain_native", total_gain);
  answer.text("note", std::string(REALIZED_NOTE) + (any_without_basis ? FULL_EXIT_NOTE : ""));
  out += '}';
  return out;
}

std::shared_ptr<const std::string> RealizedAnswers::answer(Session& session, std::optional<int> year) {
  auto& cache = app_.service<PortfolioCache>();
  // Read before the rows: a write committed meanwhile moves it, and this answer is then
  // kept under the older generation, which no later request asks for.
  std::uint64_t generation = cache.generation();
  fs::path database = app_.db().bound_path();
  {
    std::lock_guard lock(mutex_);
    // The path is compared as well, so an answer from one database is not given for another that
    // has the same generation number.
    if (generation_ == generation && database_ == database) {
      auto found = answers_.find(year);
      if (found != answers_.end()) return found->second;
    }
  }
  auto bytes = std::make_shared<const std::string>(realized_gains_text(session, year));
  // Several threads may have computed the same year meanwhile; the last one replaces the entry.
  // Callers share ownership of the text, so replacing or clearing entries does not disturb an
  // answer already handed out.
  std::lock_guard lock(mutex_);
  if (cache.generation() != generation) return bytes;  // already outdated: not kept
  // The map holds answers of a single generation and database, so a change in either empties it. A
  // full map is emptied too, which bounds its size.
  if (generation_ != generation || database_ != database || answers_.size() >= MAX_YEARS) {
    answers_.clear();
    generation_ = generation;
    database_ = std::move(database);
  }
  answers_[year] = bytes;
  return bytes;
}

Json withholding_list(Session& session) {
  Json items = Json::array();
  for (const auto& holding : select_rows<Holding>(session, "WHERE asset_type = 'us_equity' ORDER BY id")) {
    items.push_back(Json{{"symbol", holding.symbol},
                         {"name", holding.display_name.empty() ? holding.symbol : holding.display_name},
                         {"qty", holding.quantity},
                         {"withholding_rate", 0.15},
                         {"note", W8BEN_NOTE}});
  }
  // Counted before the list is moved into the answer, since afterwards it no longer holds the
  // rows.
  std::size_t count = items.size();
  return Json{{"us_holdings", std::move(items)}, {"count", count}};
}

}  // namespace nuvra
