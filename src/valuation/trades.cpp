/*
 * Turns buy, sell and swap requests into rows of the transactions table and the matching change of
 * quantity and average cost. A request is first read into a plain input struct, and a missing
 * price is looked up while no transaction is open. The body given to portfolio_write then reads
 * the holdings again, checks them, computes the new position and writes it beside the trade row.
 * In the stored rows units are signed from the holding's side and amounts from the cash side, so a
 * buy has positive units and a negative amount, a sell the reverse. A trade that is not in state
 * "executed" is recorded without moving the position.
 */
#include "valuation/trades.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/text.h"
#include "valuation/fx_rates.h"
#include "valuation/holdings.h"
#include "valuation/portfolio_write.h"
#include "valuation/prices.h"
#include "valuation/sources.h"

namespace nuvra {
namespace {

// A sell or swap may take this much more than is held (rounding of the client's figures).
constexpr double QUANTITY_TOLERANCE = 0.000001;

// A missing member and a text that is no date end in the same error, located at body and key, so
// callers get a real day or an exception.
CivilDate date_of(const Json& request, const char* key) {
  auto text = member_text(request, key);
  auto day = text ? parse_iso_date(*text) : std::nullopt;
  if (!day) throw ValidationError(field_errors::type_error(Json::array({"body", key}), "date_parsing"));
  return *day;
}

// ---- trades ----

struct TradeInput {
  // An empty amount, units or price means unknown, not zero; the later steps fill what they can
  // and decide by what is still empty.
  CivilDate order_date;
  std::optional<double> amount;
  std::optional<double> units;
  std::optional<double> price;
  std::string state = "executed";
  double fees = 0.0;
  std::optional<std::string> confirmation_no;
  std::optional<std::string> notes;
};

TradeInput read_trade(const Json& request) {
  TradeInput input;
  input.order_date = date_of(request, "order_date");
  // A figure that positive_or_none rejects counts as not given, so it can still be derived or
  // looked up below.
  input.amount = positive_or_none(member_number(request, "amount_native"));
  input.units = positive_or_none(member_number(request, "units"));
  input.price = positive_or_none(member_number(request, "nav_used"));
  input.state = member_text(request, "state").value_or("executed");
  input.fees = member_number(request, "fees_native").value_or(0.0);
  input.confirmation_no = member_text(request, "confirmation_no");
  input.notes = member_text(request, "notes");
  return input;
}

// The broker's price when given, else the price of the order date (looked up even when
// units and amount are both known, so the row records the price). Only a look-up reads the
// holding here, before the trade's transaction (which reads it again, as it stands then).
void resolve_trade_price(App& app, Session& session, std::int64_t holding_id, TradeInput& input) {
  if (input.price) return;
  // The result may still be empty. The trade then goes on without a price, and whether it can
  // execute depends on the units and amount the client sent.
  input.price = positive_or_none(resolve_nav_for_date(app, require_holding(session, holding_id), input.order_date));
}

// Derives the missing one of units and amount from the price: an amount of 1000 at 12.5 gives 80
// units, and 80 units at 12.5 give 1000. When both are given they stay as sent, even if they
// disagree with the price. Needs resolve_trade_price to have run first, since without a price
// nothing is derived.
void complete_units_and_amount(TradeInput& input) {
  if (!input.price) return;
  if (input.amount && !input.units) input.units = *input.amount / *input.price;
  if (input.units && !input.amount) input.amount = *input.units * *input.price;
  // A quotient too large for a double, such as 1000 at a price of 1e-320, becomes unknown again
  // instead of infinite, so the callers handle it like a figure that was never given.
  if (input.units && !std::isfinite(*input.units)) input.units.reset();
  if (input.amount && !std::isfinite(*input.amount)) input.amount.reset();
}

// A trade changes a holding's position only: writing just those columns keeps the
// holding's indexed columns (type, symbol) and their index pages out of the transaction.
void write_position(Session& session, Holding& holding, const Clock& clock) {
  // Stamps the struct as well as the row, so the caller's holding matches what is stored. The
  // caller must already be inside the write transaction.
  holding.updated_at = row_detail::stamp_now(clock);
  auto statement =
      session.prepare("UPDATE holdings SET quantity = ?, avg_cost_native = ?, updated_at = ? WHERE id = ?");
  statement.bind(1, holding.quantity).bind(2, holding.avg_cost_native);
  row_columns::bind(statement, 3, holding.updated_at);
  statement.bind(4, holding.id).run();
}

// Fills what buys and sells share. Units and amount are left to the caller because their signs
// differ by direction.
Transaction trade_row(std::int64_t holding_id, const std::string& type, const TradeInput& input) {
  Transaction row;
  row.holding_id = holding_id;
  row.type = type;
  row.state = input.state;
  row.order_date = input.order_date;
  row.effective_date = input.order_date;
  row.nav_used = input.price;
  row.fees_native = input.fees;
  row.confirmation_no = input.confirmation_no;
  row.notes = input.notes;
  return row;
}

std::string quantity_text(double value) { return format_shortest(value); }

// Checked after a trade's figures are computed and before its first row is written: tiny
// units against a large amount, or prices far apart in a swap, can overflow to infinity.
void refuse_non_finite(std::initializer_list<std::optional<double>> figures) {
  // Empty figures pass: unknown is allowed here, infinity and NaN are not.
  for (const auto& figure : figures) {
    if (figure && !std::isfinite(*figure)) {
      throw HttpError::bad_request(error_codes::trade_not_finite, "trade result is not a finite number (units, amount or price out of range)");
    }
  }
}

// ---- swap ----

struct SwapInput {
  std::int64_t from_id = 0;
  std::int64_t to_id = 0;
  CivilDate order_date;
  double from_units = 0.0;
  std::optional<double> to_units;
  std::optional<double> nav_from;
  std::optional<double> nav_to;
  std::optional<std::string> notes;
};

SwapInput read_swap(const Json& request) {
  SwapInput input;
  // Ids arrive as JSON numbers, read as doubles, and are cut to integers; an absent one becomes 0
  // and goes to the look-up in check_swap like any other id.
  input.from_id = static_cast<std::int64_t>(member_number(request, "from_holding_id").value_or(0));
  input.to_id = static_cast<std::int64_t>(member_number(request, "to_holding_id").value_or(0));
  input.order_date = date_of(request, "order_date");
  input.from_units = member_number(request, "from_units").value_or(0.0);
  input.to_units = positive_or_none(member_number(request, "to_units"));
  input.nav_from = positive_or_none(member_number(request, "nav_from"));
  input.nav_to = positive_or_none(member_number(request, "nav_to"));
  input.notes = member_text(request, "notes");
  return input;
}

struct SwapPair {
  Holding from;
  Holding to;
};

// The checks in their order: source 404, destination 404, same holding, units available.
SwapPair check_swap(Session& session, const SwapInput& input) {
  // Braced initialisers are evaluated left to right, which is what makes a missing source win over
  // a missing destination.
  SwapPair pair{require_holding(session, input.from_id), require_holding(session, input.to_id)};
  if (pair.from.id == pair.to.id) {
    throw HttpError::bad_request(error_codes::swap_same_holding, "from and to must differ");
  }
  // With 10 units held, 10.0000005 passes and 10.00001 is refused. The small excess that passes is
  // absorbed when record_swap clamps the source at zero.
  if (input.from_units > pair.from.quantity + QUANTITY_TOLERANCE) {
    throw HttpError::bad_request(
        error_codes::insufficient_units,
        "from_units " + quantity_text(input.from_units) + " > available " + quantity_text(pair.from.quantity));
  }
  return pair;
}

// Outside look-ups of a swap, done before its transaction.
struct SwapLookups {
  std::optional<double> from_date_price;
  std::optional<double> to_date_price;
  double cost_rate = 1.0;  // THB rate of the source currency over that of the destination
};

// Asks just for the prices the client left out, and for exchange rates just when the currencies
// differ. The average cost is not used as a fallback yet, because it must come from the rows read
// inside the transaction.
SwapLookups look_up_swap(App& app, const SwapPair& pair, const SwapInput& input) {
  SwapLookups lookups;
  if (!input.nav_from) lookups.from_date_price = positive_or_none(resolve_nav_for_date(app, pair.from, input.order_date));
  if (!input.nav_to) lookups.to_date_price = positive_or_none(resolve_nav_for_date(app, pair.to, input.order_date));
  if (pair.from.native_ccy != pair.to.native_ccy) {
    auto& rates = app.service<FxRateCache>();
    // With a source currency at 36 THB and a destination currency at 4 THB the rate is 9, so a
    // cost of 100 arrives as 900.
    lookups.cost_rate = rates.fx_to_thb(pair.from.native_ccy) / rates.fx_to_thb(pair.to.native_ccy);
  }
  return lookups;
}

// The client's price wins, then the price of the order date, then the holding's average cost. An
// empty result makes record_swap refuse the swap.
std::optional<double> swap_price(std::optional<double> given, std::optional<double> date_price, double avg_cost) {
  if (given) return given;
  if (date_price) return date_price;
  return positive_or_none(avg_cost);
}

// One leg of a swap; the caller passes units already signed. No amount or fee is set, since a swap
// moves units and cost between holdings, not cash.
Transaction swap_row(const Holding& holding, const std::string& type, double units, double price,
                     const std::string& pair_id, const SwapInput& input) {
  Transaction row;
  row.holding_id = holding.id;
  row.type = type;
  row.state = "executed";
  row.order_date = input.order_date;
  row.effective_date = input.order_date;
  row.units = units;
  row.nav_used = price;
  row.swap_pair_id = pair_id;
  row.notes = input.notes;
  return row;
}

}  // namespace

Transaction record_buy(App& app, Session& session, std::int64_t holding_id, const Json& request) {
  TradeInput input = read_trade(request);
  resolve_trade_price(app, session, holding_id, input);
  complete_units_and_amount(input);
  // Without both figures the position cannot be computed, so the trade is kept as an order even if
  // the client said executed. This also guarantees that the dereferences in the executed branch
  // below have values.
  if (!input.units || !input.amount) input.state = "ordered";
  Transaction row = portfolio_write(app, session, {holding_id}, [&] {
    Holding holding = require_holding(session, holding_id);
    Transaction buy = trade_row(holding_id, "buy", input);
    buy.units = input.units;
    buy.amount_native = input.amount ? std::optional(-*input.amount) : std::nullopt;
    if (input.state == "executed") {
      double old_quantity = holding.quantity;
      double new_quantity = old_quantity + *input.units;
      // Fees raise the average cost but not the row's amount. Holding 10 at 100 and buying 10 for
      // 1200 with a fee of 20 gives (1000 + 1200 + 20) / 20 = 111.
      holding.avg_cost_native =
          new_quantity != 0.0 ? (holding.avg_cost_native * old_quantity + *input.amount + input.fees) / new_quantity : 0.0;
      holding.quantity = new_quantity;
      refuse_non_finite({holding.quantity, holding.avg_cost_native, buy.units, buy.amount_native});
      write_position(session, holding, app.clock());
    }
    // Repeated for trades that skipped the executed branch, whose figures would otherwise reach
    // the insert unchecked.
    refuse_non_finite({buy.units, buy.amount_native});
    insert_row(session, buy, app.clock());
    return buy;
  });
  return row;
}

Transaction record_sell(App& app, Session& session, std::int64_t holding_id, const Json& request) {
  TradeInput input = read_trade(request);
  resolve_trade_price(app, session, holding_id, input);
  complete_units_and_amount(input);
  if (!input.units) {
    require_holding(session, holding_id);  // a missing holding is still a 404 first
    throw HttpError::bad_request(error_codes::sell_units_unknown,
                                 "cannot determine units to sell (need units or amount + nav)");
  }
  // Units without any price leave the proceeds unknown, so the sell becomes an order and the
  // position stays as it is.
  if (!input.amount) input.state = "ordered";
  Transaction row = portfolio_write(app, session, {holding_id}, [&] {
    Holding holding = require_holding(session, holding_id);
    // Applies in every state, so an order to sell more than is held is refused too.
    if (*input.units > holding.quantity + QUANTITY_TOLERANCE) {
      throw HttpError::bad_request(
          error_codes::insufficient_units,
          "sell " + quantity_text(*input.units) + " > available " + quantity_text(holding.quantity));
    }
    Transaction sell = trade_row(holding_id, "sell", input);
    sell.units = -*input.units;
    sell.amount_native = input.amount;
    if (input.state == "executed") {
      // Selling 5.0000005 of 5 is within the tolerance and must end at 0, not slightly below. The
      // average cost of what remains is unchanged by a sell.
      holding.quantity = std::max(0.0, holding.quantity - *input.units);
      if (holding.quantity == 0.0) holding.avg_cost_native = 0.0;
      write_position(session, holding, app.clock());
    }
    insert_row(session, sell, app.clock());
    return sell;
  });
  return row;
}

std::pair<Transaction, Transaction> record_swap(App& app, Session& session, const Json& request) {
  SwapInput input = read_swap(request);
  // The first check refuses a bad request before any price or rate is looked up, and supplies the
  // holdings those look-ups need.
  SwapLookups lookups = look_up_swap(app, check_swap(session, input), input);
  auto rows = portfolio_write(app, session, {input.from_id, input.to_id}, [&] {
    SwapPair pair = check_swap(session, input);  // again, on the rows this transaction changes
    auto from_price = swap_price(input.nav_from, lookups.from_date_price, pair.from.avg_cost_native);
    auto to_price = swap_price(input.nav_to, lookups.to_date_price, pair.to.avg_cost_native);
    if (!from_price || !to_price) {
      throw HttpError::bad_request(error_codes::swap_nav_unresolved,
                                   "couldn't resolve NAVs — pass nav_from + nav_to + to_units explicitly");
    }
    double to_units = 0.0;
    if (input.to_units) {
      to_units = *input.to_units;
    } else if (pair.from.native_ccy != pair.to.native_ccy) {
      // The two prices are in different currencies, so their quotient would not be a number of
      // units.
      throw HttpError::bad_request(error_codes::swap_cross_currency_units,
                                   "cross-currency swap requires explicit to_units");
    } else {
      // Equal value on both sides: 100 units at 12 into a price of 24 give 50 units.
      to_units = input.from_units * *from_price / *to_price;
    }
    // The cost moves with the units, converted into the destination's currency.
    double cost_moved = pair.from.quantity > 0.0 ? input.from_units * pair.from.avg_cost_native * lookups.cost_rate : 0.0;
    std::string pair_id = app.random().uuid4();
    Transaction out = swap_row(pair.from, "swap_out", -input.from_units, *from_price, pair_id, input);
    Transaction in = swap_row(pair.to, "swap_in", to_units, *to_price, pair_id, input);

    pair.from.quantity = std::max(0.0, pair.from.quantity - input.from_units);
    if (pair.from.quantity == 0.0) pair.from.avg_cost_native = 0.0;
    double old_quantity = pair.to.quantity;
    double new_quantity = old_quantity + to_units;
    // A destination of 100 units at 5 that receives 50 units carrying 400 ends at (500 + 400) /
    // 150 = 6.
    pair.to.avg_cost_native =
        new_quantity != 0.0 ? (pair.to.avg_cost_native * old_quantity + cost_moved) / new_quantity : 0.0;
    pair.to.quantity = new_quantity;
    refuse_non_finite({to_units, pair.to.quantity, pair.to.avg_cost_native, cost_moved});
    write_position(session, pair.from, app.clock());
    write_position(session, pair.to, app.clock());
    insert_row(session, out, app.clock());
    insert_row(session, in, app.clock());
    return std::make_pair(out, in);
  });
  return rows;
}

// Newest first, with the id deciding between trades of the same day so that the order is stable.
// Without a holding id the list runs across all holdings.
std::vector<Transaction> list_transactions(Session& session, std::optional<std::int64_t> holding_id,
                                           std::int64_t limit) {
  limit = std::max<std::int64_t>(0, limit);  // SQLite reads a negative LIMIT as "no limit"
  if (holding_id) {
    return select_rows<Transaction>(session, "WHERE holding_id = ? ORDER BY order_date DESC, id DESC LIMIT ?",
                                    *holding_id, limit);
  }
  return select_rows<Transaction>(session, "ORDER BY order_date DESC, id DESC LIMIT ?", limit);
}

}  // namespace nuvra
