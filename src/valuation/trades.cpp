#include "valuation/trades.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/text.h"
#include "valuation/fx_rates.h"
#include "valuation/holding_lifecycle.h"
#include "valuation/portfolio_cache.h"
#include "valuation/prices.h"
#include "valuation/sources.h"

namespace nuvra {
namespace {

// A sell or swap may take this much more than is held (rounding of the client's figures).
constexpr double QUANTITY_TOLERANCE = 0.000001;

HttpError holding_not_found(std::int64_t holding_id) {
  return HttpError::not_found("holding " + std::to_string(holding_id) + " not found");
}

Holding require_holding(Session& session, std::int64_t holding_id) {
  auto holding = find_row<Holding>(session, holding_id);
  if (!holding) throw holding_not_found(holding_id);
  return *holding;
}

std::optional<double> number_of(const Json& request, const char* key) {
  const Json* value = json_member(request, key);
  return value ? json_number(*value) : std::nullopt;
}

std::optional<std::string> text_of(const Json& request, const char* key) {
  const Json* value = json_member(request, key);
  return value ? json_text(*value) : std::nullopt;
}

CivilDate date_of(const Json& request, const char* key) {
  auto text = text_of(request, key);
  auto day = text ? parse_iso_date(*text) : std::nullopt;
  if (!day) throw ValidationError(field_errors::type_error(Json::array({"body", key}), "date_parsing"));
  return *day;
}

// Each of these writes changes only the rows of the holdings it names and their own trades.
void invalidate(App& app, std::vector<std::int64_t> holding_ids) {
  app.service<PortfolioCache>().invalidate_holdings(holding_ids);
}

// ---- create ----

void check_fund_fields(Session& session, const Json& request) {
  auto proj_id = text_of(request, "proj_id");
  if (!proj_id || proj_id->empty()) throw HttpError::bad_request("mutual_fund requires proj_id (use /fund-search to pick)");
  auto statement = session.prepare("SELECT 1 FROM fund_master WHERE proj_id = ?");
  statement.bind(1, *proj_id);
  if (!statement.step()) throw HttpError::bad_request("proj_id " + *proj_id + " not in fund_master — refresh fund index");
  auto fund_class = text_of(request, "fund_class_name");
  if (!fund_class || fund_class->empty()) throw HttpError::bad_request("mutual_fund requires fund_class_name");
}

bool symbol_taken(Session& session, const std::string& symbol) {
  auto statement = session.prepare("SELECT 1 FROM holdings WHERE symbol = ? LIMIT 1");
  statement.bind(1, symbol);
  return statement.step();
}

// "RE-{largest real-estate id + 1}", or "RE-" + 8 random hex digits when that is taken.
std::string generate_re_symbol(App& app, Session& session) {
  auto statement = session.prepare("SELECT COALESCE(MAX(id), 0) AS top FROM holdings WHERE asset_type = 'real_estate'");
  statement.step();
  std::string symbol = "RE-" + std::to_string(statement.get_int("top") + 1);
  if (!symbol_taken(session, symbol)) return symbol;
  return "RE-" + app.random().uuid4().substr(0, 8);
}

void refuse_duplicate(Session& session, const std::string& asset_type, const std::string& symbol) {
  auto existing = select_one<Holding>(session, "WHERE asset_type = ? AND symbol = ?", asset_type, symbol);
  if (existing) {
    throw HttpError::conflict("holding already exists: " + asset_type + "/" + symbol +
                              " (id=" + std::to_string(existing->id) + ")");
  }
}

// ---- trades ----

struct TradeInput {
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
  input.amount = positive_or_none(number_of(request, "amount_native"));
  input.units = positive_or_none(number_of(request, "units"));
  input.price = positive_or_none(number_of(request, "nav_used"));
  input.state = text_of(request, "state").value_or("executed");
  input.fees = number_of(request, "fees_native").value_or(0.0);
  input.confirmation_no = text_of(request, "confirmation_no");
  input.notes = text_of(request, "notes");
  return input;
}

// The broker's price when given, else the price of the order date (looked up even when
// units and amount are both known, so the row records the price). Only a look-up reads the
// holding here, before the trade's transaction (which reads it again, as it stands then).
void resolve_trade_price(App& app, Session& session, std::int64_t holding_id, TradeInput& input) {
  if (input.price) return;
  input.price = positive_or_none(resolve_nav_for_date(app, require_holding(session, holding_id), input.order_date));
}

void complete_units_and_amount(TradeInput& input) {
  if (!input.price) return;
  if (input.amount && !input.units) input.units = *input.amount / *input.price;
  if (input.units && !input.amount) input.amount = *input.units * *input.price;
  if (input.units && !std::isfinite(*input.units)) input.units.reset();
  if (input.amount && !std::isfinite(*input.amount)) input.amount.reset();
}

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
  input.from_id = static_cast<std::int64_t>(number_of(request, "from_holding_id").value_or(0));
  input.to_id = static_cast<std::int64_t>(number_of(request, "to_holding_id").value_or(0));
  input.order_date = date_of(request, "order_date");
  input.from_units = number_of(request, "from_units").value_or(0.0);
  input.to_units = positive_or_none(number_of(request, "to_units"));
  input.nav_from = positive_or_none(number_of(request, "nav_from"));
  input.nav_to = positive_or_none(number_of(request, "nav_to"));
  input.notes = text_of(request, "notes");
  return input;
}

struct SwapPair {
  Holding from;
  Holding to;
};

// The checks in their order: source 404, destination 404, same holding, units available.
SwapPair check_swap(Session& session, const SwapInput& input) {
  SwapPair pair{require_holding(session, input.from_id), require_holding(session, input.to_id)};
  if (pair.from.id == pair.to.id) throw HttpError::bad_request("from and to must differ");
  if (input.from_units > pair.from.quantity + QUANTITY_TOLERANCE) {
    throw HttpError::bad_request("from_units " + quantity_text(input.from_units) + " > available " +
                                 quantity_text(pair.from.quantity));
  }
  return pair;
}

// Outside look-ups of a swap, done before its transaction.
struct SwapLookups {
  std::optional<double> from_date_price;
  std::optional<double> to_date_price;
  double cost_rate = 1.0;  // THB rate of the source currency over that of the destination
};

SwapLookups look_up_swap(App& app, const SwapPair& pair, const SwapInput& input) {
  SwapLookups lookups;
  if (!input.nav_from) lookups.from_date_price = positive_or_none(resolve_nav_for_date(app, pair.from, input.order_date));
  if (!input.nav_to) lookups.to_date_price = positive_or_none(resolve_nav_for_date(app, pair.to, input.order_date));
  if (pair.from.native_ccy != pair.to.native_ccy) {
    auto& rates = app.service<FxRateCache>();
    lookups.cost_rate = rates.fx_to_thb(pair.from.native_ccy) / rates.fx_to_thb(pair.to.native_ccy);
  }
  return lookups;
}

std::optional<double> swap_price(std::optional<double> given, std::optional<double> date_price, double avg_cost) {
  if (given) return given;
  if (date_price) return date_price;
  return positive_or_none(avg_cost);
}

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

Holding create_holding(App& app, Session& session, const Json& request) {
  std::string asset_type = text_of(request, "asset_type").value_or("");
  Holding created = session.write([&] {
    if (asset_type == "mutual_fund") check_fund_fields(session, request);
    std::string symbol = trim(text_of(request, "symbol").value_or(""));
    if (symbol.empty()) {
      if (asset_type != "real_estate") throw HttpError::bad_request("symbol is required");
      symbol = generate_re_symbol(app, session);
    }
    refuse_duplicate(session, asset_type, symbol);
    Holding holding;
    apply_json(holding, request);
    holding.asset_type = asset_type;
    holding.symbol = symbol;
    insert_row(session, holding, app.clock());
    return holding;
  });
  invalidate(app, {created.id});
  return created;
}

Holding update_holding(App& app, Session& session, std::int64_t holding_id, const Json& request) {
  Holding updated = session.write([&] {
    Holding holding = require_holding(session, holding_id);
    Json changes = request;
    for (const char* fixed : {"asset_type", "symbol", "proj_id", "is_shared", "share_fields"}) changes.erase(fixed);
    apply_json(holding, changes);
    update_row(session, holding, app.clock());
    return holding;
  });
  invalidate(app, {holding_id});
  if (updated.asset_type == "real_estate" && updated.is_shared.value_or(false)) {
    if (const auto& republish = valuation_sources().republish_listing) republish(app);
  }
  return updated;
}

void delete_holding(App& app, Session& session, std::int64_t holding_id) {
  session.write([&] {
    Holding holding = require_holding(session, holding_id);
    on_holding_deleted(app, session, holding_id);  // its trades, leases and links; snapshots stay
    delete_row(session, holding);
  });
  invalidate(app, {holding_id});
}

Transaction record_buy(App& app, Session& session, std::int64_t holding_id, const Json& request) {
  TradeInput input = read_trade(request);
  resolve_trade_price(app, session, holding_id, input);
  complete_units_and_amount(input);
  if (!input.units || !input.amount) input.state = "ordered";
  Transaction row = session.write([&] {
    Holding holding = require_holding(session, holding_id);
    Transaction buy = trade_row(holding_id, "buy", input);
    buy.units = input.units;
    buy.amount_native = input.amount ? std::optional(-*input.amount) : std::nullopt;
    if (input.state == "executed") {
      double old_quantity = holding.quantity;
      double new_quantity = old_quantity + *input.units;
      holding.avg_cost_native =
          new_quantity != 0.0 ? (holding.avg_cost_native * old_quantity + *input.amount + input.fees) / new_quantity : 0.0;
      holding.quantity = new_quantity;
      update_row(session, holding, app.clock());
    }
    insert_row(session, buy, app.clock());
    return buy;
  });
  invalidate(app, {holding_id});
  return row;
}

Transaction record_sell(App& app, Session& session, std::int64_t holding_id, const Json& request) {
  TradeInput input = read_trade(request);
  resolve_trade_price(app, session, holding_id, input);
  complete_units_and_amount(input);
  if (!input.units) {
    require_holding(session, holding_id);  // a missing holding is still a 404 first
    throw HttpError::bad_request("cannot determine units to sell (need units or amount + nav)");
  }
  if (!input.amount) input.state = "ordered";
  Transaction row = session.write([&] {
    Holding holding = require_holding(session, holding_id);
    if (*input.units > holding.quantity + QUANTITY_TOLERANCE) {
      throw HttpError::bad_request("sell " + quantity_text(*input.units) + " > available " +
                                   quantity_text(holding.quantity));
    }
    Transaction sell = trade_row(holding_id, "sell", input);
    sell.units = -*input.units;
    sell.amount_native = input.amount;
    if (input.state == "executed") {
      holding.quantity = std::max(0.0, holding.quantity - *input.units);
      if (holding.quantity == 0.0) holding.avg_cost_native = 0.0;
      update_row(session, holding, app.clock());
    }
    insert_row(session, sell, app.clock());
    return sell;
  });
  invalidate(app, {holding_id});
  return row;
}

std::pair<Transaction, Transaction> record_swap(App& app, Session& session, const Json& request) {
  SwapInput input = read_swap(request);
  SwapLookups lookups = look_up_swap(app, check_swap(session, input), input);
  auto rows = session.write([&] {
    SwapPair pair = check_swap(session, input);  // again, on the rows this transaction changes
    auto from_price = swap_price(input.nav_from, lookups.from_date_price, pair.from.avg_cost_native);
    auto to_price = swap_price(input.nav_to, lookups.to_date_price, pair.to.avg_cost_native);
    if (!from_price || !to_price) {
      throw HttpError::bad_request("couldn't resolve NAVs — pass nav_from + nav_to + to_units explicitly");
    }
    double to_units = 0.0;
    if (input.to_units) {
      to_units = *input.to_units;
    } else if (pair.from.native_ccy != pair.to.native_ccy) {
      throw HttpError::bad_request("cross-currency swap requires explicit to_units");
    } else {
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
    pair.to.avg_cost_native =
        new_quantity != 0.0 ? (pair.to.avg_cost_native * old_quantity + cost_moved) / new_quantity : 0.0;
    pair.to.quantity = new_quantity;
    update_row(session, pair.from, app.clock());
    update_row(session, pair.to, app.clock());
    insert_row(session, out, app.clock());
    insert_row(session, in, app.clock());
    return std::make_pair(out, in);
  });
  invalidate(app, {rows.first.holding_id, rows.second.holding_id});
  return rows;
}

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
