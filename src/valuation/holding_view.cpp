/*
 * Renders a HoldingView as JSON in two ways that must agree: to_json builds a tree,
 * append_view_json writes the text straight into a string. Both walk VIEW_KEYS and take each value
 * from the valuation's figures first, falling back to the holding's column of that name. The
 * streaming form settles that choice once, in a shared key plan, and relies on Holding::fields
 * visiting the columns in the same order on every call. A new figure therefore has to be added to
 * figures_json for the tree, and to Figure, figure_of and append_figure for the text.
 */
#include "valuation/holding_view.h"

#include <array>
#include <cmath>
#include <string_view>

#include "core/json_writer.h"

namespace nuvra {
namespace {

// A view's keys in answer order (the order every client has always read). A key that is
// not one of the valuation's figures is the holding's column of that name.
constexpr const char* VIEW_KEYS[] = {
    "id", "asset_type", "symbol", "display_name", "quantity", "native_ccy", "avg_cost_native",
    "current_price_native", "market_value_native", "market_value_thb", "cost_total_native", "cost_total_thb",
    "unrealized_pl_native", "unrealized_pl_thb", "unrealized_pl_pct", "price_source", "price_stale", "notes",
    "proj_id", "fund_class_name", "coupon_rate", "face_value", "maturity_date", "coupon_frequency",
    "first_coupon_date", "bond_type", "withholding_tax_pct", "issue_date", "issuer", "credit_rating",
    "interest_rate_pct", "gold_kind", "rent_monthly_gross", "rent_monthly_net", "is_occupied", "occupancy_status",
    "current_price_native_override", "lease_start_date", "lease_end_date", "rent_period", "custom_fields",
    "custom_reminders", "is_shared", "share_fields", "share_url", "cumulative_distributions_native",
    "cumulative_distributions_thb", "total_return_thb", "total_return_pct", "change_pct_1d", "error",
};

// JSON has no spelling for NaN or infinity, so both become null here.
Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

template <class T>
Json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, double>) {
    return number_or_null(*value);
  } else {
    return row_columns::to_json(*value);
  }
}

template <class T>
Json column_value(const T& value) {
  if constexpr (std::is_same_v<T, double>) {
    return number_or_null(value);
  } else if constexpr (requires { value.has_value(); }) {
    // Optionals are recognised by having has_value, so an optional double still reaches the finite
    // check through optional_value.
    return optional_value(value);
  } else {
    return row_columns::to_json(value);
  }
}

Json columns_json(const Holding& holding) {
  Json columns = Json::object();
  // Visits every column, including those VIEW_KEYS leaves out; to_json picks only the ones it
  // names.
  Holding::fields(holding, [&](const char* name, const auto& member) { columns[name] = column_value(member); });
  // This and share_fields come after the visit because they overwrite what it stored: an unset
  // flag becomes false, and the stored text becomes the parsed value, or null when it is unset or
  // does not parse.
  columns["is_shared"] = holding.is_shared.value_or(false);
  auto share_fields = holding.share_fields ? parse_json(*holding.share_fields) : std::nullopt;
  columns["share_fields"] = share_fields ? *share_fields : Json(nullptr);
  return columns;
}

// A key listed here hides a holding column of the same name even when its value is null, because
// to_json tests for the key and not for the value.
Json figures_json(const HoldingView& view) {
  return Json{
      {"current_price_native", optional_value(view.current_price_native)},
      {"market_value_native", optional_value(view.market_value_native)},
      {"market_value_thb", optional_value(view.market_value_thb)},
      {"cost_total_native", number_or_null(view.cost_total_native)},
      {"cost_total_thb", number_or_null(view.cost_total_thb)},
      {"unrealized_pl_native", optional_value(view.unrealized_pl_native)},
      {"unrealized_pl_thb", optional_value(view.unrealized_pl_thb)},
      {"unrealized_pl_pct", optional_value(view.unrealized_pl_pct)},
      {"price_source", view.price_source},
      {"price_stale", view.price_stale},
      {"rent_period", view.rent_period},
      {"share_url", optional_value(view.share_url)},
      {"cumulative_distributions_native", number_or_null(view.cumulative_distributions_native)},
      {"cumulative_distributions_thb", number_or_null(view.cumulative_distributions_thb)},
      {"total_return_thb", optional_value(view.total_return_thb)},
      {"total_return_pct", optional_value(view.total_return_pct)},
      {"change_pct_1d", optional_value(view.change_pct_1d)},
      {"error", optional_value(view.error)},
  };
}

// ---- the streaming form ----

enum class Figure {
  column,  // the holding's column of the key's name
  current_price_native, market_value_native, market_value_thb, cost_total_native, cost_total_thb,
  unrealized_pl_native, unrealized_pl_thb, unrealized_pl_pct, price_source, price_stale, rent_period, share_url,
  cumulative_distributions_native, cumulative_distributions_thb, total_return_thb, total_return_pct, change_pct_1d,
  error,
};

// A linear search is enough, as it runs only while the key plan is built.
Figure figure_of(std::string_view key) {
  static const std::pair<const char*, Figure> FIGURES[] = {
      {"current_price_native", Figure::current_price_native}, {"market_value_native", Figure::market_value_native},
      {"market_value_thb", Figure::market_value_thb}, {"cost_total_native", Figure::cost_total_native},
      {"cost_total_thb", Figure::cost_total_thb}, {"unrealized_pl_native", Figure::unrealized_pl_native},
      {"unrealized_pl_thb", Figure::unrealized_pl_thb}, {"unrealized_pl_pct", Figure::unrealized_pl_pct},
      {"price_source", Figure::price_source}, {"price_stale", Figure::price_stale},
      {"rent_period", Figure::rent_period}, {"share_url", Figure::share_url},
      {"cumulative_distributions_native", Figure::cumulative_distributions_native},
      {"cumulative_distributions_thb", Figure::cumulative_distributions_thb},
      {"total_return_thb", Figure::total_return_thb}, {"total_return_pct", Figure::total_return_pct},
      {"change_pct_1d", Figure::change_pct_1d}, {"error", Figure::error},
  };
  for (const auto& [name, figure] : FIGURES) {
    if (key == name) return figure;
  }
  // An unknown name is taken for a column; key_plan then throws if the holding has no such column,
  // so a figure missing from the table shows up there unless a column shares its name.
  return Figure::column;
}

constexpr std::size_t VIEW_KEY_COUNT = std::size(VIEW_KEYS);
// The largest size_t, which no real column position can reach.
constexpr std::size_t NO_COLUMN = static_cast<std::size_t>(-1);

// For each answer key: its figure, or the position of its column in Holding::fields.
struct KeyPlan {
  std::array<Figure, VIEW_KEY_COUNT> figure{};
  // Read only where the figure is Figure::column; for other keys it may hold NO_COLUMN or the
  // position of a column the figure hides.
  std::array<std::size_t, VIEW_KEY_COUNT> column{};
  std::vector<bool> column_used;  // by position in Holding::fields
};

const KeyPlan& key_plan() {
  static const KeyPlan plan = [] {
    KeyPlan built;
    std::vector<std::string> names;
    Holding row{};
    // The empty row is visited for its names alone. The order of the visits defines the positions
    // that append_view_json counts again on real holdings.
    Holding::fields(row, [&](const char* name, const auto&) { names.emplace_back(name); });
    built.column_used.assign(names.size(), false);
    for (std::size_t k = 0; k < VIEW_KEY_COUNT; ++k) {
      built.figure[k] = figure_of(VIEW_KEYS[k]);
      built.column[k] = NO_COLUMN;
      for (std::size_t c = 0; c < names.size(); ++c) {
        if (names[c] == VIEW_KEYS[k]) built.column[k] = c;
      }
      // A figure's key stops here, so a column it hides is not marked as used and is never written
      // to the scratch buffer.
      if (built.figure[k] != Figure::column) continue;
      // Thrown on the first use of the plan; the static then stays unset, and the next call builds
      // and throws again.
      if (built.column[k] == NO_COLUMN) throw std::logic_error(std::string("view key without a column: ") + VIEW_KEYS[k]);
      built.column_used[built.column[k]] = true;
    }
    return built;
  }();
  return plan;
}

void append_value(std::string& out, double value) { append_json_number(out, value); }
void append_value(std::string& out, std::int64_t value) { append_json_integer(out, value); }
// A bare string literal would choose this overload, since pointer to bool is a built-in conversion
// and ranks above building a std::string.
void append_value(std::string& out, bool value) { append_json_bool(out, value); }
void append_value(std::string& out, const std::string& value) { append_json_string(out, value); }
void append_value(std::string& out, const Json& value) { append_json_value(out, value); }
void append_value(std::string& out, const CivilDate& value) {
  // A date that is not ok() is written as null, not as malformed text.
  if (value.ok()) {
    append_json_string(out, iso_date(value));
  } else {
    append_json_null(out);
  }
}
void append_value(std::string& out, const Instant& value) { append_json_value(out, row_columns::to_json(value)); }
// Has to stay below the plain overloads: for types such as double or std::string, a template finds
// only the functions declared before it.
template <class T>
void append_value(std::string& out, const std::optional<T>& value) {
  if (value) {
    append_value(out, *value);
  } else {
    append_json_null(out);
  }
}

// Repeats the two exceptions of columns_json. They read the holding by name, because this body is
// compiled for every member type and `member` has the right one only for its own column.
void append_column(std::string& out, const Holding& holding, std::string_view name, const auto& member) {
  if (name == "is_shared") {
    append_json_bool(out, holding.is_shared.value_or(false));
  } else if (name == "share_fields") {
    auto parsed = holding.share_fields ? parse_json(*holding.share_fields) : std::nullopt;
    if (parsed) {
      append_json_value(out, *parsed);
    } else {
      append_json_null(out);
    }
  } else {
    append_value(out, member);
  }
}

void append_figure(std::string& out, const HoldingView& view, Figure figure) {
  switch (figure) {
    case Figure::current_price_native: append_value(out, view.current_price_native); break;
    case Figure::market_value_native: append_value(out, view.market_value_native); break;
    case Figure::market_value_thb: append_value(out, view.market_value_thb); break;
    case Figure::cost_total_native: append_value(out, view.cost_total_native); break;
    case Figure::cost_total_thb: append_value(out, view.cost_total_thb); break;
    case Figure::unrealized_pl_native: append_value(out, view.unrealized_pl_native); break;
    case Figure::unrealized_pl_thb: append_value(out, view.unrealized_pl_thb); break;
    case Figure::unrealized_pl_pct: append_value(out, view.unrealized_pl_pct); break;
    case Figure::price_source: append_value(out, view.price_source); break;
    case Figure::price_stale: append_value(out, view.price_stale); break;
    case Figure::rent_period: append_value(out, view.rent_period); break;
    case Figure::share_url: append_value(out, view.share_url); break;
    case Figure::cumulative_distributions_native: append_value(out, view.cumulative_distributions_native); break;
    case Figure::cumulative_distributions_thb: append_value(out, view.cumulative_distributions_thb); break;
    case Figure::total_return_thb: append_value(out, view.total_return_thb); break;
    case Figure::total_return_pct: append_value(out, view.total_return_pct); break;
    case Figure::change_pct_1d: append_value(out, view.change_pct_1d); break;
    case Figure::error: append_value(out, view.error); break;
    // Writes nothing, which would leave a key without a value; append_view_json handles columns
    // itself and never passes this one.
    case Figure::column: break;
  }
}

}  // namespace

void append_view_json(std::string& out, const HoldingView& view) {
  // Fetched before anything is appended, so a plan that throws leaves `out` untouched.
  const KeyPlan& plan = key_plan();
  // The columns are written once, in table order, into a scratch buffer; the answer then
  // takes each from there in its own key order.
  thread_local std::string columns;
  // Start and length of each column's text in `columns`. Both buffers are kept per thread to reuse
  // their capacity, so each call must reset them first.
  thread_local std::vector<std::pair<std::size_t, std::size_t>> spans;
  columns.clear();
  spans.assign(plan.column_used.size(), {0, 0});
  std::size_t index = 0;
  Holding::fields(view.holding, [&](const char* name, const auto& member) {
    // Counted before the skip below; otherwise every column after an unused one would be off by
    // one against the plan.
    std::size_t position = index++;
    if (!plan.column_used[position]) return;
    std::size_t start = columns.size();
    append_column(columns, view.holding, name, member);
    // Offsets, not pointers, because the buffer may move as it grows. If the first two used
    // columns write 7 and "gold_physical", their spans are {0, 1} and {1, 15}, the quotes included
    // and no separator between them.
    spans[position] = {start, columns.size() - start};
  });
  out += '{';
  for (std::size_t k = 0; k < VIEW_KEY_COUNT; ++k) {
    if (k > 0) out += ',';
    append_json_key(out, VIEW_KEYS[k]);
    // Columns are copied as finished text; figures are formatted directly into `out`.
    if (plan.figure[k] == Figure::column) {
      auto [start, length] = spans[plan.column[k]];
      out.append(columns, start, length);
    } else {
      append_figure(out, view, plan.figure[k]);
    }
  }
  out += '}';
}

Json to_json(const HoldingView& view) {
  Json columns = columns_json(view.holding);
  Json figures = figures_json(view);
  Json json = Json::object();
  for (const char* key : VIEW_KEYS) {
    auto figure = figures.find(key);
    // Values are moved out, which works because VIEW_KEYS names each key once; a repeated key
    // would find an emptied value.
    json[key] = figure != figures.end() ? std::move(*figure) : std::move(columns.at(key));
  }
  return json;
}

}  // namespace nuvra
