/*
 * Builds an income calendar from the holdings: dividends already paid, bond payments still to come
 * and business revenue in one block, rent and estimated dividends in another. A builder first
 * fetches outside answers in parallel, then adds the holdings one by one, turning each into dated
 * events in its own currency. Reading the finished lists converts the amounts to baht and sorts
 * them by date, which the monthly grouping depends on. The same builder, with estimates off, gives
 * the trailing income sums.
 */
#include "analytics/calendar_income.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "analytics/calendar_coupons.h"
#include "analytics/calendar_lookups.h"
#include "core/logging.h"
#include "core/numbers.h"

namespace nuvra {
namespace {

constexpr const char* ACTUAL_NOTE =
    "รายได้ที่จ่ายจริงย้อนหลัง 12 เดือน (ก.ล.ต. และ Yahoo Finance) · trailing 12 months actually paid, "
    "from the Thai SEC and Yahoo Finance";
constexpr const char* ESTIMATED_NOTE = "ประมาณ — cash interest @ default + items ที่ไม่มี actual";
constexpr const char* FUND_DIVIDEND_NOTE = "SEC dividend-history (paid)";
constexpr const char* SHARE_DIVIDEND_NOTE = "Yahoo Finance dividend record (paid, by ex-date)";
constexpr const char* ESTIMATE_NOTE = "estimate from trailing 12M yield";
constexpr const char* RENT_NOTE = "net of expenses · monthly accrual";
constexpr int ESTIMATE_OFFSETS[] = {90, 180, 270, 360};
// Outside look-ups (shares, funds new to the table) a build makes at once: a cold
// portfolio waits for the slowest of each batch rather than for every answer in turn, and
// no upstream sees a flood (the fund provider spaces its own calls as well).
constexpr std::size_t LOOKUPS_AT_ONCE = 8;

bool is_share(const Holding& holding) { return holding.asset_type == "us_equity" || holding.asset_type == "sg_equity"; }
bool is_listed_fund(const Holding& holding) {
  return holding.asset_type == "mutual_fund" && holding.proj_id && !holding.proj_id->empty();
}

// Runs work(0..count-1) on up to `threads` threads (on the caller's own when none starts).
void run_at_once(App& app, std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
  // The shared counter hands each index to one thread only. A stop request ends the hand-out, so
  // work not yet begun is left undone.
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count && !app.stop_requested(); i = next.fetch_add(1)) {
      // An exception that escaped a thread's function would end the whole process.
      try {
        work(i);
      } catch (...) {
        // Each piece of work reports its own failures; one must not end the others.
      }
    }
  };
  std::vector<std::thread> pool;
  try {
    for (std::size_t i = 0; i < std::min(threads, count); ++i) pool.emplace_back(drain);
  } catch (const std::system_error& error) {
    // Threads that did start are enough, since they go on taking indexes until none are left.
    logger("income")->warn("income.calendar: look-up pool could not start ({} threads): {}", pool.size(), error.what());
  }
  if (pool.empty()) drain();
  // The threads hold references to `next`, `work` and `app`, so they must all end before this
  // function returns.
  for (auto& thread : pool) thread.join();
}

// One dated payment. `amount_thb` stays 0 until the builder's finish() fills it from the native
// amount, so sums taken before that are wrong.
struct Event {
  CivilDate date;
  std::string type;
  std::optional<bool> actual;  // unset on business revenue
  std::optional<std::int64_t> holding_id;
  std::string symbol;
  std::optional<std::string> name;
  double amount_native = 0.0;
  std::string ccy = "THB";
  std::optional<std::string> note;
  std::optional<std::string> source;
  double amount_thb = 0.0;

  bool is_principal() const { return type == "principal"; }
};

// JSON has no NaN or infinity, so such amounts are written as null.
Json money(double value) { return std::isfinite(value) ? Json(round_to(value, 2)) : Json(nullptr); }

// Unset optional members are left out, except `holding_id`, which is written as null when the
// event belongs to no holding.
Json event_json(const Event& event) {
  Json json = Json::object();
  json["date"] = iso_date(event.date);
  json["type"] = event.type;
  if (event.actual) json["actual"] = *event.actual;
  json["holding_id"] = event.holding_id ? Json(*event.holding_id) : Json(nullptr);
  json["symbol"] = event.symbol;
  if (event.name) json["name"] = *event.name;
  json["amount_native"] = money(event.amount_native);
  json["ccy"] = event.ccy;
  if (event.note) json["note"] = *event.note;
  if (event.source) json["source"] = *event.source;
  json["amount_thb"] = money(event.amount_thb);
  return json;
}

// The first seven characters of an ISO date are its year and month, a form that also sorts by time
// as plain text.
std::string month_key(CivilDate day) { return iso_date(day).substr(0, 7); }

struct BlockSums {
  double total = 0.0;
  std::map<std::string, double> by_source;
};

// Principal appears under its own type in `by_source` but stays out of `total`, as repaid capital
// is not income: a coupon of 1,275 and a principal of 100,000 give a total of 1,275.
BlockSums sums_of(const std::vector<Event>& events) {
  BlockSums sums;
  for (const auto& event : events) {
    sums.by_source[event.type] += event.amount_thb;
    if (!event.is_principal()) sums.total += event.amount_thb;
  }
  return sums;
}

// Needs events sorted by date. A month's bucket is closed as soon as the month changes, so
// unsorted events would split one month into several buckets.
Json block_json(const std::vector<Event>& events, const char* note) {
  BlockSums sums = sums_of(events);
  double principal = 0.0;
  int income_events = 0;
  Json by_month = Json::array();
  Json list = Json::array();
  std::string current_month;
  double month_total = 0.0;
  int month_events = 0;
  auto close_month = [&] {
    // Nothing is open before the first income event.
    if (current_month.empty()) return;
    by_month.push_back({{"month", current_month}, {"total_thb", money(month_total)}, {"events", month_events}});
  };
  for (const auto& event : events) {
    list.push_back(event_json(event));
    if (event.is_principal()) {
      principal += event.amount_thb;
      // Leaves before the month is looked at, so a month holding nothing but a repayment gets no
      // bucket.
      continue;
    }
    ++income_events;
    std::string month = month_key(event.date);
    if (month != current_month) {
      close_month();
      current_month = month;
      month_total = 0.0;
      month_events = 0;
    }
    month_total += event.amount_thb;
    ++month_events;
  }
  // No later event closes the last month, so it is closed here.
  close_month();
  Json by_source = Json::object();
  for (const auto& [type, amount] : sums.by_source) by_source[type] = money(amount);
  return {{"total_thb", money(sums.total)},
          {"monthly_avg_thb", money(sums.total / 12.0)},
          {"principal_repayment_thb", money(principal)},
          {"by_source", by_source},
          {"by_month", by_month},
          {"event_count", income_events},
          {"event_count_with_principal", static_cast<int>(events.size())},
          {"events", list},
          {"note", note}};
}

// Gathers the events of one build. Call ask_ahead first to fetch in parallel, then the add
// methods, then actual() and estimated(), which finish the lists. Without ask_ahead the add
// methods make the same look-ups in turn. It keeps references to the app, session and rates, which
// must outlive it.
class CalendarBuilder {
 public:
  // A month counts as 30.5 days and the fraction is dropped: 12 months reach 366 days ahead, far
  // enough for the last dividend estimate at 360, and 1 month reaches 30.
  CalendarBuilder(App& app, Session& session, const EffectiveRates& rates, CivilDate today, int months, bool estimates)
      : app_(app),
        session_(session),
        rates_(rates),
        estimates_(estimates),
        lookups_(app.service<IncomeLookups>()),
        today_(today),
        horizon_end_(add_days(today, static_cast<int>(months * 30.5))) {}

  // Fetches, several at once, the share answers the holdings will need that are not
  // remembered yet, so that adding the holdings one by one finds them in memory.
  // Funds whose payments the table already settles are read here, on the build's session;
  // the others ask the provider from sessions of their own.
  void ask_ahead(const HoldingViewList& views) {
    std::vector<const Holding*> shares;
    std::vector<std::string> funds;
    for (const auto& view : views) {
      const Holding& holding = view.holding;
      if (is_share(holding) && needs_asking(holding)) shares.push_back(&holding);
      if (!is_listed_fund(holding) || fund_answers_.count(*holding.proj_id)) continue;
      if (auto known = lookups_.known_fund_payments(session_, *holding.proj_id, today_)) {
        // Two holdings of one fund share this answer; the checks here and below keep the fund from
        // being asked for twice.
        fund_answers_[*holding.proj_id] = std::move(*known);
      } else if (std::find(funds.begin(), funds.end(), *holding.proj_id) == funds.end()) {
        funds.push_back(*holding.proj_id);
      }
    }
    if (shares.empty() && funds.empty()) return;
    // Each fund has its own slot, so the threads write without a lock, and the shared map is
    // filled only after all of them have ended.
    std::vector<std::vector<FundPayment>> fetched(funds.size());
    run_at_once(app_, funds.size() + shares.size(), LOOKUPS_AT_ONCE, [&](std::size_t i) {
      // Funds take the first indexes and shares the rest: with 2 funds, index 2 is the first
      // share.
      if (i >= funds.size()) return ask(*shares[i - funds.size()]);
      Session session = app_.db().session();
      fetched[i] = lookups_.fund_payments(session, funds[i], today_);
    });
    // A look-up that threw or was never begun leaves its slot empty. It is stored as an answer
    // with no payments, so adding the fund does not ask again in this build.
    for (std::size_t i = 0; i < funds.size(); ++i) fund_answers_[funds[i]] = std::move(fetched[i]);
  }

  void add_holding(const HoldingView& view) {
    const Holding& holding = view.holding;
    if (holding.asset_type == "mutual_fund") add_fund_dividends(holding);
    bool paid_dividends = false;
    if (is_share(holding)) paid_dividends = add_share_dividends(holding);
    if (holding.asset_type == "thai_bond") add_bond_flows(holding);
    if (!estimates_) return;
    if (holding.asset_type == "real_estate") add_rent_accruals(holding);
    // A share with a counted payment gets no estimates, so its dividends are not shown both as
    // paid and as expected.
    if (is_share(holding) && !paid_dividends) add_dividend_estimates(holding);
  }

  void add_business_revenue() {
    const auto& source = valuation_sources().platform_month_totals;
    if (!source) return;
    try {
      auto totals = source(app_, session_);
      std::string current = month_key(today_);
      std::vector<std::string> months;
      for (const auto& [month, total] : totals) {
        // The running month is left out because its total is still growing; after sorting, the
        // twelve latest of the others are kept.
        if (month != current) months.push_back(month);
      }
      std::sort(months.begin(), months.end());
      if (months.size() > 12) months.erase(months.begin(), months.end() - 12);
      for (const auto& month : months) {
        double total = totals[month];
        // A month's total has no day of its own, so it is placed in the middle of the month. A key
        // that does not parse as a month is passed over.
        auto day = parse_iso_date(month + "-15");
        if (!day || !(total > 0.0)) continue;
        Event event;
        event.date = *day;
        event.type = "ad_revenue";
        event.symbol = "BIZ";
        // The currency stays at the event's default, so the total is taken as baht.
        event.amount_native = total;
        event.source = "business_income";
        actual_.push_back(std::move(event));
      }
    } catch (const std::exception& error) {
      logger("income")->warn("income.calendar: business-income block skipped: {}", error.what());
    }
  }

  // When the first share answer this build used stops being remembered.
  std::optional<SteadyInstant> answers_until() const { return answers_until_; }

  // Reading a list again is harmless, as the baht amounts are computed afresh from the native
  // ones. The reference points into the builder and lasts only as long as it does.
  std::vector<Event>& actual() { return finish(actual_); }
  std::vector<Event>& estimated() { return finish(estimated_); }
  CivilDate horizon_end() const { return horizon_end_; }

 private:
  Event holding_event(const Holding& holding, CivilDate day, const char* type, bool actual, double amount,
                      std::optional<std::string> note) const {
    Event event;
    event.date = day;
    event.type = type;
    event.actual = actual;
    event.holding_id = holding.id;
    event.symbol = holding.symbol;
    event.name = holding.display_name;
    event.amount_native = amount;
    event.ccy = holding.native_ccy;
    event.note = std::move(note);
    return event;
  }

  void add_fund_dividends(const Holding& fund) {
    if (!is_listed_fund(fund)) return;
    auto answered = fund_answers_.find(*fund.proj_id);
    // A fund that ask_ahead did not cover is looked up here on the build's own session.
    auto payments = answered != fund_answers_.end() ? answered->second : lookups_.fund_payments(session_, *fund.proj_id, today_);
    for (const auto& payment : payments) {
      // Uses the units held now for each past payment, unlike the back-fill, which replays the
      // trades.
      double amount = payment.value_per_unit * fund.quantity;
      if (amount > 0.0) actual_.push_back(holding_event(fund, payment.date, "mf_dividend", true, amount, FUND_DIVIDEND_NOTE));
    }
  }

  // A payment of the trailing year that gives the share an actual event.
  bool counts(const PaidDividend& paid, const Holding& share) const {
    // Both ends of the window are included. Payments dated after today do not count, and neither
    // do those that come to nothing for the units held.
    return paid.date >= add_days(today_, -TRAILING_DAYS) && paid.date <= today_ && paid.amount * share.quantity > 0.0;
  }
  bool any_counts(const std::vector<PaidDividend>& paid, const Holding& share) const {
    return std::any_of(paid.begin(), paid.end(), [&](const PaidDividend& one) { return counts(one, share); });
  }

  // Whether adding the share would ask Yahoo: its dividends are not remembered, or the
  // estimate it will need wants a rate that is not.
  bool needs_asking(const Holding& share) const {
    auto paid = lookups_.remembered_dividends(share.symbol);
    if (!paid) return true;
    // A remembered answer without a value counts as no payments, so the rate is still checked.
    // These conditions must match those in ask(), or a needed look-up is made later, one at a
    // time.
    if (!wants_rate_estimates() || (paid->value && any_counts(*paid->value, share))) return false;
    return !lookups_.rate_remembered(share.symbol);
  }

  // The look-ups add_share_dividends and add_dividend_estimates will make; their failures
  // are remembered and logged when the share is added.
  void ask(const Holding& share) {
    // The answers themselves are dropped; the gain is that `lookups_` remembers them for the add
    // methods. The rate is asked for only when no payment counts, the same case in which
    // add_holding makes estimates.
    bool paid = false;
    try {
      paid = any_counts(lookups_.share_dividends(share.symbol), share);
    } catch (const std::exception&) {
    }
    if (!wants_rate_estimates() || paid) return;
    try {
      lookups_.dividend_rate(share.symbol);
    } catch (const std::exception&) {
    }
  }

  bool add_share_dividends(const Holding& share) {
    bool added = false;
    SteadyInstant expires{};
    try {
      for (const auto& paid : lookups_.share_dividends(share.symbol, &expires)) {
        if (!counts(paid, share)) continue;
        actual_.push_back(
            holding_event(share, paid.date, "equity_dividend", true, paid.amount * share.quantity, SHARE_DIVIDEND_NOTE));
        added = true;
      }
    } catch (const std::exception& error) {
      logger("income")->warn("income.calendar: dividends of {} skipped: {}", share.symbol, error.what());
    }
    remembered_until(expires);
    return added;
  }

  void add_bond_flows(const Holding& bond) {
    auto flows = bond_flows(bond, today_, horizon_end_);
    if (!flows) return;
    for (const auto& day : flows->coupon_dates) {
      // Coupons go with the actual events although their dates lie ahead, because the bond's terms
      // fix them.
      actual_.push_back(holding_event(bond, day, "coupon", true, flows->coupon_amount, flows->note));
    }
    if (flows->principal) {
      actual_.push_back(holding_event(bond, *bond.maturity_date, "principal", true, *flows->principal, std::nullopt));
    }
  }

  void add_rent_accruals(const Holding& property) {
    // Unset or negative net rent gives no events rather than a loss.
    double net = std::max(0.0, property.rent_monthly_net.value_or(0.0));
    if (net <= 0.0) return;
    date::year_month month = date::year_month(today_.year(), today_.month()) + date::months(1);
    // Starts on the first of next month and steps the month, not the day, so month lengths do not
    // matter. With today 10 March and a horizon of 9 April, the one event falls on 1 April.
    for (CivilDate day = month / date::day(1); day <= horizon_end_; month += date::months(1), day = month / date::day(1)) {
      Event event = holding_event(property, day, "rental_income", false, net, RENT_NOTE);
      event.ccy = "THB";  // net rent is kept in baht
      estimated_.push_back(std::move(event));
    }
  }

  // A horizon shorter than the first estimate's offset (the Today panel's month) needs no rate.
  bool wants_rate_estimates() const { return estimates_ && add_days(today_, ESTIMATE_OFFSETS[0]) <= horizon_end_; }

  void add_dividend_estimates(const Holding& share) {
    if (!wants_rate_estimates()) return;
    std::optional<double> rate;
    SteadyInstant expires{};
    try {
      rate = lookups_.dividend_rate(share.symbol, &expires);
    } catch (const std::exception& error) {
      logger("income")->warn("income.calendar: dividend rate of {} skipped: {}", share.symbol, error.what());
    }
    remembered_until(expires);
    if (!rate || *rate <= 0.0) return;
    // The rate is for a year and is split over four events: 2.00 on 100 shares gives 50 each.
    double amount = *rate / 4.0 * share.quantity;
    if (!(amount > 0.0)) return;
    for (int offset : ESTIMATE_OFFSETS) {
      CivilDate day = add_days(today_, offset);
      // The offsets rise, so once one passes the horizon the rest do too.
      if (day > horizon_end_) break;
      estimated_.push_back(holding_event(share, day, "dividend_estimate", false, amount, ESTIMATE_NOTE));
    }
  }

  // Keeps the earliest moment seen, since the whole answer lasts only as long as its
  // shortest-lived part.
  void remembered_until(SteadyInstant expires) {
    if (!answers_until_ || expires < *answers_until_) answers_until_ = expires;
  }

  std::vector<Event>& finish(std::vector<Event>& events) const {
    for (auto& event : events) {
      auto rate = rates_.find(event.ccy);
      // A currency without a rate is taken at 1, so its amount counts as if it were baht.
      event.amount_thb = event.amount_native * (rate != rates_.end() ? rate->second : 1.0);
    }
    // Events of the same day keep the order in which they were added.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.date < b.date; });
    return events;
  }

  App& app_;
  Session& session_;
  const EffectiveRates& rates_;
  bool estimates_;
  IncomeLookups& lookups_;
  CivilDate today_;
  CivilDate horizon_end_;
  std::vector<Event> actual_;
  std::vector<Event> estimated_;
  std::optional<SteadyInstant> answers_until_;
  std::map<std::string, std::vector<FundPayment>> fund_answers_;  // by project id, from ask_ahead
};

}  // namespace

Json income_calendar(App& app, Session& session, const HoldingViewList& views, const EffectiveRates& rates,
                     CivilDate today, int months, AnswerLife* life) {
  auto& lookups = app.service<IncomeLookups>();
  // Read before the builder runs, so that look-ups made by ask_ahead also show up in the
  // comparison below.
  std::uint64_t asks_before = lookups.asks();
  CalendarBuilder builder(app, session, rates, today, months, true);
  builder.ask_ahead(views);
  for (const auto& view : views) builder.add_holding(view);
  builder.add_business_revenue();
  if (life) {
    if (auto until = builder.answers_until()) life->no_later_than(*until);
    // An answer that asked outside may come out differently next time; business revenue
    // comes from tables whose writes it does not follow.
    if (lookups.asks() != asks_before || valuation_sources().platform_month_totals) life->keep = false;
  }
  auto& actual = builder.actual();
  auto& estimated = builder.estimated();
  Json actual_block = block_json(actual, ACTUAL_NOTE);
  Json estimated_block = block_json(estimated, ESTIMATED_NOTE);
  // Summed again from the unrounded amounts rather than taken from the blocks, so rounding happens
  // once: 0.004 and 0.004 give 0.01, not 0.
  double actual_total = sums_of(actual).total;
  double estimated_total = sums_of(estimated).total;
  // Copied before the blocks are moved into the result. The actual entries come first and the
  // estimated ones after, so the joined list is not in date order and a month can appear once from
  // each block.
  Json events = Json::array();
  for (const auto& event : actual_block["events"]) events.push_back(event);
  for (const auto& event : estimated_block["events"]) events.push_back(event);
  Json by_month = Json::array();
  for (const auto& bucket : actual_block["by_month"]) by_month.push_back(bucket);
  for (const auto& bucket : estimated_block["by_month"]) by_month.push_back(bucket);
  return {{"horizon_months", months},
          {"horizon_end", iso_date(builder.horizon_end())},
          {"total_income_thb", money(actual_total + estimated_total)},
          {"monthly_avg_thb", money(actual_total / 12.0 + estimated_total / 12.0)},
          {"actual", std::move(actual_block)},
          {"estimated", std::move(estimated_block)},
          {"events", std::move(events)},
          {"by_month", std::move(by_month)}};
}

TrailingIncome trailing_income(App& app, Session& session, const HoldingViewList& views,
                               const EffectiveRates& rates) {
  // With estimates off, rent and expected dividends are never built. Dividends cover the year
  // behind today, while coupons are those due within the horizon ahead.
  CalendarBuilder builder(app, session, rates, app.clock().today(), 12, false);
  builder.ask_ahead(views);
  for (const auto& view : views) builder.add_holding(view);
  auto sums = sums_of(builder.actual());
  TrailingIncome income;
  // Indexing the map gives 0 for a source that had no events.
  income.mf_dividend = sums.by_source["mf_dividend"];
  income.equity_dividend = sums.by_source["equity_dividend"];
  income.coupon = sums.by_source["coupon"];
  return income;
}

EffectiveRates rates_of_views(const HoldingViewList& views) {
  EffectiveRates rates;
  for (const auto& view : views) {
    // The first usable rate for a currency stays, as emplace does not replace it; zero, negative
    // and non-finite rates are passed over.
    if (view.fx_to_thb > 0.0 && std::isfinite(view.fx_to_thb)) rates.emplace(view.holding.native_ccy, view.fx_to_thb);
  }
  // Set last so that it replaces whatever rate a baht holding carried.
  rates["THB"] = 1.0;
  return rates;
}

}  // namespace nuvra
