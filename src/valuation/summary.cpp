/*
 * Turns the list of holding views into the portfolio summary JSON: totals, groups by asset type,
 * income cards, cash flow and net worth. The groups come from the views alone; with a session, a
 * fixed series of enrichment steps then adds to them, and a step that fails is logged while the
 * others go on. The order matters, since the yield step loads the trailing income that the income
 * cards reuse, and the cash flow adds up the cards of both card steps. Side-ledger lists are
 * loaded once and shared between steps, and everything is put together at the end.
 */
#include "valuation/summary.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/logging.h"
#include "core/numbers.h"

namespace nuvra {
namespace {

// These are compared byte for byte with an asset's `ext_id` and with the `status` in its custom
// fields, so they must equal the stored text exactly.
constexpr const char* LENDING_EXTENSION = "lending";
constexpr const char* LENDING_CLOSED = "ปิดแล้ว (คืนครบ)";
constexpr const char* LENDING_DOUBTFUL = "สงสัยจะสูญ";

// JSON cannot express NaN or infinity, so both are sent as null.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// Whole-baht figures travel as integers while a double holds every whole number of their
// size exactly (below 2^53); beyond that they stay doubles, since casting a double outside
// the 64-bit range to an integer is undefined.
Json whole_baht(double value) {
  if (!std::isfinite(value)) return nullptr;
  // Rounding comes before the cast, which would otherwise just cut off the fraction: 1234.6
  // becomes 1235, not 1234.
  double whole = round_to(value, 0);
  constexpr double EXACT_INTEGER_LIMIT = 9007199254740992.0;  // 2^53
  if (std::fabs(whole) < EXACT_INTEGER_LIMIT) return static_cast<std::int64_t>(whole);
  return whole;
}

// The check runs on the rounded value, so a result that is not finite ends as null whichever step
// caused it.
Json rounded(double value, int decimals) { return finite_or_null(round_to(value, decimals)); }

// A zero base gives 0 here, not null: a group without cost shows a profit of 0%. Otherwise 25 of
// 200 gives 12.5.
double ratio_pct(double part, double whole) { return whole != 0.0 ? part / whole * 100.0 : 0.0; }

// Running totals of one asset type. The two JSON objects stay empty until their enrichment step
// fills them, which lets the output tell "not computed" from zero.
struct Bucket {
  std::string asset_type;
  int count = 0;
  double market_value_thb = 0.0;
  double cost_thb = 0.0;
  Json daily = Json::object();   // daily_pl_thb, daily_pl_pct, prev_date, prev_mv_thb
  Json yields = Json::object();  // yield_pct, yield_annual_thb, note
};

// Groups in the order they were first seen, found by a linear search.
struct Buckets {
  std::vector<Bucket> list;

  Bucket* find(const std::string& asset_type) {
    for (auto& bucket : list) {
      if (bucket.asset_type == asset_type) return &bucket;
    }
    return nullptr;
  }
  // The reference points into the vector, so it is valid only until the next call that adds a
  // group; callers fetch it afresh on each pass of their loops.
  Bucket& get_or_add(const std::string& asset_type) {
    if (auto* bucket = find(asset_type)) return *bucket;
    list.push_back(Bucket{asset_type});
    return list.back();
  }
  // An asset type that is not held is worth 0, and asking for it does not add a group.
  double market_value(const std::string& asset_type) {
    auto* bucket = find(asset_type);
    return bucket ? bucket->market_value_thb : 0.0;
  }
};

// The percentages share the group's value but not their base: value 120, cost 100 and a portfolio
// of 480 give pl_thb 20, pl_pct 20 and pct_of_portfolio 25.
Json bucket_json(const Bucket& bucket, double total_market_value) {
  double pl = bucket.market_value_thb - bucket.cost_thb;
  Json json = Json::object();
  json["count"] = bucket.count;
  json["market_value_thb"] = finite_or_null(bucket.market_value_thb);
  json["cost_thb"] = finite_or_null(bucket.cost_thb);
  json["pl_thb"] = finite_or_null(pl);
  json["pl_pct"] = finite_or_null(ratio_pct(pl, bucket.cost_thb));
  json["pct_of_portfolio"] = finite_or_null(ratio_pct(bucket.market_value_thb, total_market_value));
  // Flattened next to the fixed keys. When a step did not fill its object, its keys are absent
  // rather than null.
  for (auto& [key, value] : bucket.daily.items()) json[key] = value;
  for (auto& [key, value] : bucket.yields.items()) json[key] = value;
  return json;
}

// Loads each side-ledger input at most once per summary; a failed load fails every step
// that needs it (with the same error).
template <class T>
class Once {
 public:
  template <class Load>
  const T& get(Load&& load) {
    if (!loaded_) {
      // Set before loading, so that a load that throws is not tried again by the next step that
      // asks.
      loaded_ = true;
      try {
        value_ = load();
      } catch (const std::exception& error) {
        error_ = error.what();
      }
    }
    if (!error_.empty()) throw std::runtime_error(error_);
    return value_;
  }

 private:
  bool loaded_ = false;
  T value_{};
  std::string error_;
};

// An income card before it becomes JSON. Only the annual income is stored; card_json derives the
// monthly figure and the yield from it. An unset capital is sent as null.
struct Card {
  std::string key, icon, label;
  std::optional<double> capital;
  double annual = 0.0;
  bool yield_when_capital = true;  // yield_pct null when the capital is 0
  std::string note;
};

Json card_json(const Card& card) {
  Json json = Json::object();
  json["key"] = card.key;
  json["icon"] = card.icon;
  json["label"] = card.label;
  json["capital_thb"] = card.capital ? whole_baht(*card.capital) : Json(nullptr);
  json["annual_thb"] = whole_baht(card.annual);
  // All figures start from the unrounded annual amount: capital 100000 and annual 3600 give 300 a
  // month and a yield of 3.6.
  json["monthly_thb"] = whole_baht(card.annual / 12.0);
  if (card.capital && *card.capital != 0.0) {
    json["yield_pct"] = rounded(card.annual / *card.capital * 100.0, 2);
  } else {
    json["yield_pct"] = nullptr;
  }
  json["note"] = card.note;
  return json;
}

// Reads the figure back from the JSON, because business cards arrive in that form and must be
// summed in the same way as the ones built here. The value is therefore already whole baht for
// cards built here: 1000 a year counts as 83 a month. A missing or null figure counts as 0; the
// card itself must be a JSON object.
double card_monthly(const Json& card) {
  auto value = json_number(card.value("monthly_thb", Json(nullptr)));
  return value.value_or(0.0);
}

// Holds the working state of one summary. The totals and cards accumulate in members, so build()
// must run only once per object; a second run would count every holding twice.
class SummaryBuilder {
 public:
  SummaryBuilder(App& app, const HoldingViewList& views, Session* session, const SummaryInputs& inputs)
      : app_(app), views_(views), session_(session), inputs_(inputs) {}

  Json build() {
    build_buckets();
    // Without a session just the figures from the views are produced: custom assets and
    // liabilities stay 0, cards stay empty and the cash flow is null. The steps below may
    // dereference `session_` because of this check.
    if (session_) {
      run_step("daily_pl", [&] { add_daily_change(); });
      run_step("yield", [&] { add_yields(); });
      // Uses `income_` as left by the yield step; run before it, this would see no dividends or
      // coupons.
      run_step("income_sources", [&] { add_income_cards(); });
      run_step("business_cards", [&] { add_business_cards(); });
      run_step("custom_assets", [&] { custom_assets_thb_ = counted_custom_assets_value(); });
      run_step("liabilities", [&] { liabilities_thb_ = active_liabilities_outstanding(); });
      // Runs last because it adds up the finished cards. It also needs the custom assets and
      // liabilities, so a failed load of either leaves the whole cash flow null instead of a
      // partial sum.
      run_step("cashflow", [&] { cashflow_ = build_cashflow(); });
    }
    return assemble();
  }

 private:
  // Sources given with the inputs replace the registered ones as a whole; slots are not merged.
  const ValuationSources& sources() const { return inputs_.sources ? *inputs_.sources : valuation_sources(); }

  template <class F>
  void run_step(const char* step, F&& work) {
    // Nothing is rolled back after an exception, so whatever a step wrote before throwing stays.
    // The steps that yield a single figure assign it only once it is complete.
    try {
      work();
    } catch (const std::exception& error) {
      logger("portfolio")->warn("summary: {} enrichment failed: {}", step, error.what());
    }
  }

  void build_buckets() {
    for (const auto& view : views_) {
      // A holding without a value adds 0 here while its cost still counts, so a cost of 1000 alone
      // gives a result of -1000.
      double value = view.market_value_thb.value_or(0.0);
      total_market_value_ += value;
      total_cost_ += view.cost_total_thb;
      auto& bucket = buckets_.get_or_add(view.holding.asset_type);
      bucket.count += 1;
      bucket.market_value_thb += value;
      bucket.cost_thb += view.cost_total_thb;
    }
  }

  // Daily change from the two latest snapshot dates.
  void add_daily_change() {
    std::vector<std::string> dates;
    // Cutting the text to ten characters keeps the date part, so snapshots taken at different
    // times of a day count as one day. The two days found need not be adjacent; after a gap the
    // change covers the whole gap.
    auto date_query = session_->prepare(
        "SELECT DISTINCT substr(snapshot_date, 1, 10) AS day FROM holding_snapshot ORDER BY day DESC LIMIT 2");
    while (date_query.step()) dates.push_back(date_query.get_text("day"));
    // One day gives nothing to compare with, so the daily keys are left out.
    if (dates.size() < 2) return;
    const std::string& newer = dates[0];
    const std::string& older = dates[1];
    std::vector<std::string> types;
    std::map<std::string, std::pair<double, double>> sums;  // type -> (newer, older)
    auto sum_query = session_->prepare(
        "SELECT asset_type, substr(snapshot_date, 1, 10) AS day, SUM(COALESCE(mv_thb, 0)) AS total "
        "FROM holding_snapshot WHERE substr(snapshot_date, 1, 10) IN (?, ?) "
        "GROUP BY asset_type, day ORDER BY asset_type");
    sum_query.bind(1, newer).bind(2, older);
    while (sum_query.step()) {
      std::string type = sum_query.get_text("asset_type");
      if (!sums.count(type)) types.push_back(type);
      // A new pair starts as 0 and 0, so a type with rows on only one of the two days is compared
      // with 0.
      auto& pair = sums[type];
      (sum_query.get_text("day") == newer ? pair.first : pair.second) += sum_query.get_double("total");
    }
    for (const auto& type : types) {
      auto [today_value, previous_value] = sums[type];
      // Snapshots outlive their holdings, so a type that is no longer held can still get a group
      // here, with a count of 0.
      auto& bucket = buckets_.get_or_add(type);
      // Compares totals only, so purchases and sales count as change too. From 1000 to 1050 gives
      // 50 and 5%; from 0 to 500 gives 500 and a null percentage.
      bucket.daily["daily_pl_thb"] = rounded(today_value - previous_value, 2);
      bucket.daily["daily_pl_pct"] =
          previous_value != 0.0 ? rounded((today_value - previous_value) / previous_value * 100.0, 3) : Json(nullptr);
      bucket.daily["prev_date"] = older;
      bucket.daily["prev_mv_thb"] = rounded(previous_value, 2);
    }
  }

  TrailingIncome trailing_income() {
    const auto& source = sources().trailing_income;
    if (!source) return {};
    // Caught here rather than in run_step, so that rental and cash yields, which do not need this
    // source, are still computed when it fails.
    try {
      return source(app_, *session_, views_, inputs_.effective_rates);
    } catch (const std::exception& error) {
      logger("portfolio")->warn("summary: income calendar failed: {}", error.what());
      return {};
    }
  }

  void set_yield(const std::string& asset_type, double annual, double value, const char* note) {
    // Looks the group up without adding it: a type that is not held gets no yield entry.
    auto* bucket = buckets_.find(asset_type);
    if (!bucket) return;
    // `annual` and `value` must cover the same holdings. 300 a year on 10000 gives 3; without a
    // positive value there is no meaningful yield, so it is null.
    bucket->yields["yield_pct"] = value > 0.0 ? rounded(annual / value * 100.0, 2) : Json(nullptr);
    bucket->yields["yield_annual_thb"] = rounded(annual, 2);
    bucket->yields["note"] = note;
  }

  // US and Singapore shares split the equity dividends by market value.
  std::pair<double, double> equity_dividend_split() {
    double us = buckets_.market_value("us_equity");
    double sg = buckets_.market_value("sg_equity");
    double combined = us + sg;
    double dividends = income_.equity_dividend;
    // Guards the divisions below, and makes both parts 0 when there is nothing to split.
    if (combined <= 0.0 || dividends <= 0.0) return {0.0, 0.0};
    // With dividends of 900, US shares worth 200000 and Singapore shares worth 100000, the parts
    // are 600 and 300.
    return {dividends * us / combined, dividends * sg / combined};
  }

  struct RentedTotals {
    double annual = 0.0;
    double value = 0.0;
  };
  RentedTotals rented_properties() const {
    RentedTotals totals;
    for (const auto& view : views_) {
      // Null counts as 0, so both unset and zero rent are skipped; the dereference on the next
      // line relies on that.
      if (view.holding.asset_type != "real_estate" || view.holding.rent_monthly_net.value_or(0.0) <= 0.0) continue;
      totals.annual += *view.holding.rent_monthly_net * 12.0;
      // Adds the value of rented units only, so vacant ones do not lower the yield: a net rent of
      // 10000 a month on a value of 2400000 gives 120000 a year, or 5%.
      totals.value += view.market_value_thb.value_or(0.0);
    }
    return totals;
  }

  // Market-value-weighted deposit rate; `missing_rate` stands in for an unset rate.
  std::pair<double, double> cash_value_and_interest(double missing_rate) const {
    double value = 0.0, interest = 0.0;
    for (const auto& view : views_) {
      if (view.holding.asset_type != "cash") continue;
      double market_value = view.market_value_thb.value_or(0.0);
      value += market_value;
      interest += market_value * view.holding.interest_rate_pct.value_or(missing_rate) / 100.0;
    }
    return {value, interest};
  }

  void add_yields() {
    income_ = trailing_income();
    set_yield("mutual_fund", income_.mf_dividend, buckets_.market_value("mutual_fund"),
              "TTM distributions · accumulation funds report 0%");
    auto [us_dividends, sg_dividends] = equity_dividend_split();
    set_yield("us_equity", us_dividends, buckets_.market_value("us_equity"), "TTM cash dividends");
    set_yield("sg_equity", sg_dividends, buckets_.market_value("sg_equity"), "TTM cash dividends");
    auto rented = rented_properties();
    set_yield("real_estate", rented.annual, rented.value, "net rental yield (rented units only)");
    if (auto* bucket = buckets_.find("cash")) {
      // An unset rate counts as 1% here but as 0% in the income card, so the two can differ:
      // 100000 without a rate shows 1000 a year here and adds nothing there.
      auto [value, interest] = cash_value_and_interest(1.0);
      double rate = value != 0.0 ? interest / value * 100.0 : 0.0;
      bucket->yields["yield_pct"] = value != 0.0 ? rounded(rate, 2) : Json(nullptr);
      bucket->yields["yield_annual_thb"] = rounded(value * rate / 100.0, 2);
      bucket->yields["note"] = "weighted-avg deposit rate";
    }
  }

  const std::vector<CustomAssetFigures>& custom_assets() {
    // Shared by the lending card, the asset total and the cash flow. An empty slot gives an empty
    // list, which is not an error.
    return custom_assets_.get([&] {
      const auto& source = sources().custom_assets;
      return source ? source(app_, *session_) : std::vector<CustomAssetFigures>{};
    });
  }

  static bool counts_in_networth(const CustomAssetFigures& asset) { return asset.include_in_networth.value_or(true); }

  // Decides whether an asset's monthly income counts at all. It must be active with income above
  // 0; a loan must also not be marked as closed or doubtful. A loan without a status text still
  // counts.
  static bool earns_income(const CustomAssetFigures& asset) {
    if (!asset.is_active || asset.income_monthly.value_or(0.0) <= 0.0) return false;
    if (asset.ext_id != LENDING_EXTENSION) return true;
    const Json* status = json_member(asset.custom_fields, "status");
    auto text = status ? json_text(*status) : std::nullopt;
    return !(text && (*text == LENDING_CLOSED || *text == LENDING_DOUBTFUL));
  }

  // The cash flow uses the opposite of this test to pick the income that has no card, so the two
  // conditions must change together.
  static bool is_lending_card_asset(const CustomAssetFigures& asset) {
    return asset.ext_id == LENDING_EXTENSION && earns_income(asset) && counts_in_networth(asset);
  }

  void add_income_cards() {
    // Cards are collected locally and published at the end, so if loading the custom assets fails,
    // this step adds no cards at all.
    std::vector<Card> cards;
    auto rented = rented_properties();
    if (rented.annual > 0.0) {
      cards.push_back({"rental", "🏘️", "Rental", rented.value, rented.annual, true, "เฉพาะยูนิตปล่อยเช่าจริง"});
    }
    double fund_value = buckets_.market_value("mutual_fund");
    if (fund_value > 0.0 && income_.mf_dividend > 0.0) {
      cards.push_back({"mf_dividend", "📊", "MF Dividends", fund_value, income_.mf_dividend, true,
                       "TTM distribution yield · blended (accumulation funds drag down)"});
    }
    auto [us_dividends, sg_dividends] = equity_dividend_split();
    double us_value = buckets_.market_value("us_equity");
    double sg_value = buckets_.market_value("sg_equity");
    // Dividends without any shares held now get no card, because there is no value to split them
    // by.
    if (income_.equity_dividend > 0.0 && us_value + sg_value > 0.0) {
      if (us_value > 0.0) cards.push_back({"us_dividend", "🇺🇸", "US Dividends", us_value, us_dividends, true, "TTM cash dividends"});
      if (sg_value > 0.0) cards.push_back({"sg_dividend", "🇸🇬", "SG Dividends", sg_value, sg_dividends, true, "TTM cash dividends"});
    }
    double bond_value = buckets_.market_value("thai_bond");
    if (bond_value > 0.0 && income_.coupon > 0.0) {
      cards.push_back({"bond_coupon", "🏦", "Bond Coupons", bond_value, income_.coupon, true, "TTM coupon income"});
    }
    auto [cash_value, cash_interest] = cash_value_and_interest(0.0);
    // Needs a balance only, unlike the other cards, which also need income above 0. It can
    // therefore show 0 or negative interest, and a negative figure lowers the total income.
    if (cash_value > 0.0) {
      cards.push_back({"cash_interest", "💵", "Cash", cash_value, cash_interest, true, "ดอกเบี้ยเงินฝากทั้งหมด (รวมดอกติดลบ)"});
    }
    add_lending_card(cards);
    std::vector<Json> built;
    for (const auto& card : cards) built.push_back(card_json(card));
    // Largest monthly income first, compared on the rounded figures. The sort is stable, so cards
    // with equal amounts keep the order in which they were added above.
    std::stable_sort(built.begin(), built.end(),
                     [](const Json& a, const Json& b) { return card_monthly(a) > card_monthly(b); });
    income_cards_.insert(income_cards_.end(), built.begin(), built.end());
  }

  void add_lending_card(std::vector<Card>& cards) {
    double capital = 0.0, annual = 0.0;
    for (const auto& asset : custom_assets()) {
      if (!is_lending_card_asset(asset)) continue;
      // The capital covers the same loans as the income, so a loan that earns nothing does not
      // lower the yield.
      capital += asset.value_thb;
      annual += asset.income_monthly.value_or(0.0) * 12.0;
    }
    if (annual > 0.0) cards.push_back({"lending", "🤝", "Lending", capital, annual, true, "ดอกเบี้ยรับจากเงินให้กู้"});
  }

  void add_business_cards() {
    const auto& source = sources().business_cards;
    if (!source) return;
    // Added after the sort, so these cards follow the ones built here and keep the order of their
    // source.
    for (auto& card : source(app_, *session_)) income_cards_.push_back(std::move(card));
  }

  double counted_custom_assets_value() {
    double total = 0.0;
    for (const auto& asset : custom_assets()) {
      // Income plays no part here: a loan marked as closed or doubtful still counts with its value
      // as long as it is active and included.
      if (asset.is_active && counts_in_networth(asset)) total += asset.value_thb;
    }
    return total;
  }

  const std::vector<LiabilityFigures>& liabilities() {
    // Read by both the liabilities total and the cash flow, and loaded only once for the two.
    return liabilities_.get([&] {
      const auto& source = sources().liabilities;
      return source ? source(app_, *session_) : std::vector<LiabilityFigures>{};
    });
  }

  double active_liabilities_outstanding() {
    double total = 0.0;
    for (const auto& liability : liabilities()) {
      if (liability.is_active) total += liability.outstanding_thb;
    }
    return total;
  }

  // Real-estate holdings whose active lease brings rent: their linked expenses are already
  // inside the property's net rent.
  std::set<std::int64_t> rented_property_ids() {
    std::vector<std::int64_t> ids;
    for (const auto& view : views_) {
      if (view.holding.asset_type == "real_estate") ids.push_back(view.holding.id);
    }
    std::set<std::int64_t> rented;
    const auto& source = sources().property_figures;
    // With no property held the source is not called at all.
    if (!source || ids.empty()) return rented;
    for (const auto& [id, figures] : source(app_, *session_, ids, inputs_.today)) {
      // Tests the gross rent of the active lease, while rented_properties goes by the net rent on
      // the holding; the two sets can differ.
      if (figures.active_rent_monthly > 0.0) rented.insert(id);
    }
    return rented;
  }

  // Spreads an expense or inflow evenly over months. An amount of 1200 every 3 months gives 400;
  // without an interval it gives 1200 if recurring and 100 for other kinds, which are taken as
  // yearly. One-time amounts give 0, and an empty kind is read as recurring.
  static double monthly_equivalent(const ExpenseFigures& expense) {
    std::string kind = expense.kind.empty() ? "recurring" : expense.kind;
    if (kind == "one_time") return 0.0;
    // An interval of 0 or less is treated as unset, which also keeps the division below from
    // dividing by zero.
    double every = expense.every_months && *expense.every_months > 0 ? static_cast<double>(*expense.every_months)
                                                                     : (kind == "recurring" ? 1.0 : 12.0);
    return expense.amount / every;
  }

  static double optional_source(const std::function<double(App&, Session&)>& source, App& app, Session& session) {
    return source ? source(app, session) : 0.0;
  }

  Json build_cashflow() {
    double inflows = 0.0, outflows = 0.0;
    const auto& expense_source = sources().expenses;
    if (expense_source) {
      auto rented = rented_property_ids();
      for (const auto& expense : expense_source(app_, *session_)) {
        if (!expense.is_active || expense.amount <= 0.0) continue;
        // Skipped so that it is not deducted twice: a rent of 10000 with a linked fee of 1000
        // already enters as 9000 net. An unset `linked_type` never equals "holding", so unlinked
        // expenses are kept.
        if (expense.linked_type == std::optional<std::string>("holding") && expense.linked_id &&
            rented.count(*expense.linked_id)) {
          continue;
        }
        (expense.direction == "inflow" ? inflows : outflows) += monthly_equivalent(expense);
      }
    }
    double debt = 0.0;
    for (const auto& liability : liabilities()) {
      // Counts the monthly payment, not the debt outstanding; a liability without a payment adds
      // 0.
      if (liability.is_active) debt += liability.monthly_payment.value_or(0.0);
    }
    double receivables = optional_source(sources().receivables_monthly_income, app_, *session_);
    double business = optional_source(sources().business_streams_monthly_income, app_, *session_);
    double custom_only = 0.0;
    for (const auto& asset : custom_assets()) {
      if (!earns_income(asset)) continue;
      // Takes just the income that the lending card leaves out: other kinds of assets, and loans
      // excluded from net worth. Each earning asset is thus counted once.
      if (asset.ext_id != LENDING_EXTENSION || !counts_in_networth(asset)) custom_only += *asset.income_monthly;
    }
    double cards = 0.0;
    // Includes the business cards as well, as long as they carry a monthly figure.
    for (const auto& card : income_cards_) cards += card_monthly(card);
    double income = cards + inflows + receivables + custom_only + business;
    double outflow = outflows + debt;
    double liquid = buckets_.market_value("cash");
    Json cashflow = Json::object();
    cashflow["income_monthly_thb"] = whole_baht(income);
    cashflow["business_income_monthly_thb"] = whole_baht(business);
    cashflow["expense_monthly_thb"] = whole_baht(outflows);
    cashflow["debt_payment_monthly_thb"] = whole_baht(debt);
    // Computed from unrounded sums, so it can differ by a baht from the figures shown: income
    // 100.4 and expenses 50.6 give 50, although they appear as 100 and 51.
    cashflow["net_monthly_thb"] = whole_baht(income - outflow);
    cashflow["liquid_thb"] = whole_baht(liquid);
    // How many months the cash would pay for the outflow with no income at all: 90000 against
    // 30000 a month gives 3. Without outflow there is no limit to state, so it is null.
    cashflow["coverage_months"] = outflow != 0.0 ? rounded(liquid / outflow, 1) : Json(nullptr);
    return cashflow;
  }

  Json assemble() {
    // Profit and loss covers the holdings only; custom assets carry no cost and enter through the
    // asset total.
    double pl = total_market_value_ - total_cost_;
    double total_assets = total_market_value_ + custom_assets_thb_;
    Json summary = Json::object();
    summary["total_market_value_thb"] = finite_or_null(total_market_value_);
    summary["total_cost_thb"] = finite_or_null(total_cost_);
    summary["total_unrealized_pl_thb"] = finite_or_null(pl);
    summary["total_unrealized_pl_pct"] = finite_or_null(ratio_pct(pl, total_cost_));
    summary["custom_assets_thb"] = finite_or_null(custom_assets_thb_);
    summary["total_assets_thb"] = finite_or_null(total_assets);
    summary["total_liabilities_thb"] = finite_or_null(liabilities_thb_);
    // Holdings of 1000, custom assets of 500 and liabilities of 300 give 1200. If a step failed,
    // its figure is still 0 and net worth is computed without it.
    summary["net_worth_thb"] = finite_or_null(total_assets - liabilities_thb_);
    Json by_type = Json::object();
    // Shares are taken of the holdings' total, without custom assets.
    for (const auto& bucket : buckets_.list) by_type[bucket.asset_type] = bucket_json(bucket, total_market_value_);
    summary["by_asset_type"] = std::move(by_type);
    summary["income_sources"] = Json(income_cards_);
    summary["cashflow"] = cashflow_;
    // Readers always get an object, empty when the inputs hold no rates.
    summary["fx_rates"] = inputs_.fx_rates.is_object() ? inputs_.fx_rates : Json::object();
    return summary;
  }

  App& app_;
  // The views and inputs are held by reference, so they must outlive the builder.
  const HoldingViewList& views_;
  Session* session_;
  const SummaryInputs& inputs_;

  Buckets buckets_;
  double total_market_value_ = 0.0;
  double total_cost_ = 0.0;
  TrailingIncome income_;
  std::vector<Json> income_cards_;
  double custom_assets_thb_ = 0.0;
  double liabilities_thb_ = 0.0;
  // Stays null until the cash flow step completes.
  Json cashflow_ = nullptr;
  Once<std::vector<CustomAssetFigures>> custom_assets_;
  Once<std::vector<LiabilityFigures>> liabilities_;
};

}  // namespace

Json summarize_portfolio(App& app, const HoldingViewList& views, Session* session, const SummaryInputs& inputs) {
  // The builder is a temporary that lives for this one call, so no state carries over between
  // summaries.
  return SummaryBuilder(app, views, session, inputs).build();
}

}  // namespace nuvra
