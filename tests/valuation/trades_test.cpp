// Holdings and trades through the HTTP API: creation rules, edits, deletes with their
// dependent rows, buy/sell/swap arithmetic, refused trades and concurrent trades.
#include <thread>

#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

constexpr double TRADES_EPSILON = 1e-9;

class Trades : public PortfolioTest {
 protected:
  // The tail brings its own leading slash, as in "/buy". Without a tail the path addresses the
  // holding itself, for edits and deletes.
  std::string holding_path(std::int64_t id, const std::string& tail = "") {
    return "/api/portfolio/holdings/" + std::to_string(id) + tail;
  }

  // Returns both position fields as one object, so a test can compare the whole position at once.
  // A missing row gives null, which cannot equal an expected position.
  Json row_of(std::int64_t id) {
    Session session = app().db().session();
    auto statement = session.prepare("SELECT quantity, avg_cost_native FROM holdings WHERE id = ?");
    statement.bind(1, id);
    if (!statement.step()) return nullptr;
    return Json{{"quantity", statement.get_double("quantity")}, {"avg_cost_native", statement.get_double("avg_cost_native")}};
  }

  // An empty position gets an average cost of 0, the same state a complete sale leaves behind.
  // Otherwise each unit costs 1.
  std::int64_t cash(const std::string& symbol, double quantity, const std::string& currency = "THB") {
    return create({{"asset_type", "cash"}, {"symbol", symbol}, {"display_name", symbol}, {"native_ccy", currency},
                   {"quantity", quantity}, {"avg_cost_native", quantity > 0 ? 1.0 : 0.0}});
  }

  // A project other than P1 has to be added to the fund master first, or the creation is refused.
  std::int64_t fund(const std::string& symbol, double quantity, double avg_cost, const std::string& proj_id = "P1") {
    return create({{"asset_type", "mutual_fund"}, {"symbol", symbol}, {"display_name", symbol}, {"proj_id", proj_id},
                   {"fund_class_name", "A"}, {"quantity", quantity}, {"avg_cost_native", avg_cost}});
  }

  // The body is taken by value so that the default date can be added without changing the caller's
  // object. A date given by the test is kept.
  Json trade(std::int64_t id, const char* kind, Json body, int status = 200) {
    if (!body.contains("order_date")) body["order_date"] = "2026-05-21";
    return post_json(holding_path(id, std::string("/") + kind), body, status);
  }

  void SetUp() override { add_fund_master("P1"); }
};

TEST_F(Trades, BuyMovesQuantityAndAverageCostIncludingFees) {
  std::int64_t empty = fund("EMPTY", 0, 0);
  // With an amount and a price, the units are derived as 1,000 / 10 = 100. The amount is stored as
  // negative because money leaves the account.
  Json row = trade(empty, "buy", {{"amount_native", 1000}, {"nav_used", 10}});
  EXPECT_EQ(row["state"], "executed");
  EXPECT_EQ(row["units"], 100.0);
  EXPECT_EQ(row["amount_native"], -1000.0);
  EXPECT_EQ(row["nav_used"], 10.0);
  EXPECT_EQ(row_of(empty), (Json{{"quantity", 100.0}, {"avg_cost_native", 10.0}}));

  std::int64_t with_fees = fund("FEES", 0, 0);
  // Fees belong to the cost of the units: (1,000 + 20) / 100 = 10.2. The answer is compared with a
  // tolerance because 10.2 has no exact binary form.
  trade(with_fees, "buy", {{"amount_native", 1000}, {"nav_used", 10}, {"fees_native", 20}});
  EXPECT_NEAR(row_of(with_fees)["avg_cost_native"].get<double>(), 10.2, TRADES_EPSILON);
  trade(with_fees, "buy", {{"units", 100}, {"nav_used", 12}, {"fees_native", -4}});  // a rebate lowers the cost
  // The cost so far, 1,020, and the new 1,200 less the rebate of 4 are spread over 200 units,
  // which gives 11.08.
  EXPECT_NEAR(row_of(with_fees)["avg_cost_native"].get<double>(), (1020.0 + 1200.0 - 4.0) / 200.0, TRADES_EPSILON);
}

// Every column of the holding's row, as text.
std::map<std::string, std::string> whole_row(App& app, std::int64_t id) {
  Session session = app.db().session();
  auto statement = session.prepare("SELECT * FROM holdings WHERE id = ?");
  statement.bind(1, id);
  std::map<std::string, std::string> row;
  // A missing row gives an empty map.
  if (!statement.step()) return row;
  for (int i = 0; i < statement.column_count(); ++i) {
    // SQL NULL is turned into a marker word, so a column changed from NULL to an empty text still
    // shows up as a difference.
    row[statement.column_name(i)] = statement.is_null_at(i) ? "NULL" : statement.text_at(i);
  }
  return row;
}

TEST_F(Trades, ATradeWritesOnlyThePositionAndItsTimeStamp) {
  add_fund_master("P2");
  // The notes and custom fields are filled in so that a trade which rewrote the whole row, or
  // cleared optional columns, would be noticed.
  std::int64_t from = create({{"asset_type", "mutual_fund"}, {"symbol", "FROM"}, {"display_name", "From fund"},
                              {"proj_id", "P1"}, {"fund_class_name", "A"}, {"quantity", 100}, {"avg_cost_native", 10},
                              {"notes", "kept"}, {"custom_fields", {{"broker", "X"}}}});
  std::int64_t to = fund("TO", 10, 20, "P2");
  struct Case {
    const char* what;
    std::function<void()> trade;
    // Left empty for the ordered buy, which must leave both rows untouched, including their time
    // stamps.
    std::vector<std::int64_t> moved;  // holdings whose position changes
  };
  const Case cases[] = {
      {"executed buy", [&] { trade(from, "buy", {{"units", 10}, {"nav_used", 12}}); }, {from}},
      {"ordered buy", [&] { trade(from, "buy", {{"amount_native", 500}}); }, {}},
      {"executed sell", [&] { trade(from, "sell", {{"units", 5}, {"nav_used", 11}}); }, {from}},
      {"swap", [&] {
         post_json("/api/portfolio/swap", {{"from_holding_id", from}, {"to_holding_id", to}, {"from_units", 20},
                                           {"nav_from", 11}, {"nav_to", 22}, {"order_date", "2026-05-21"}});
       }, {from, to}},
  };
  for (const auto& each : cases) {
    // Moving the clock before each case makes the new time stamp differ from the stored one.
    // Without this, a row touched by mistake could keep an equal updated_at and go unnoticed.
    test->clock().advance(std::chrono::seconds(90));
    auto before_from = whole_row(app(), from);
    auto before_to = whole_row(app(), to);
    each.trade();
    // Read after the trade, so the exact comparison below relies on the test clock standing still
    // between the two.
    std::string now = db_timestamp(app().clock().now());
    for (auto [id, before] : {std::pair{from, before_from}, std::pair{to, before_to}}) {
      auto after = whole_row(app(), id);
      bool moved = std::find(each.moved.begin(), each.moved.end(), id) != each.moved.end();
      for (const auto& [column, value] : before) {
        bool position = column == "quantity" || column == "avg_cost_native" || column == "updated_at";
        // Three columns may change, and just on a holding that the case moves. For the other
        // holding even updated_at has to stay the same.
        if (!moved || !position) {
          EXPECT_EQ(after[column], value) << each.what << ": " << column;
        }
      }
      if (moved) {
        EXPECT_EQ(after["updated_at"], now) << each.what;
        EXPECT_NE(after["quantity"], before["quantity"]) << each.what;
      }
    }
  }
  // 100 + 10 − 5 − 20 = 85, with nothing from the ordered buy. The destination gains 20 × 11 / 22
  // = 10 units on top of its 10.
  EXPECT_EQ(row_of(from)["quantity"], 85.0);
  EXPECT_EQ(row_of(to)["quantity"], 20.0);
}

TEST_F(Trades, OrderedAndSettledTradesDoNotMoveThePosition) {
  market.nav_status("P1", "A", 500);  // the trade-date NAV cannot be found
  std::int64_t holding = fund("F", 10, 5);
  // No price is given and the lookup fails, so the trade is recorded as ordered, with its amount
  // and price left null rather than guessed.
  Json ordered = trade(holding, "buy", {{"units", 5}});
  EXPECT_EQ(ordered["state"], "ordered");
  EXPECT_TRUE(ordered["amount_native"].is_null());
  EXPECT_TRUE(ordered["nav_used"].is_null());
  // An explicit state wins over the one a price would imply. The amount of 5 × 6 = 30 is recorded,
  // yet the position stays as it was, because only an executed trade moves it.
  Json settled = trade(holding, "buy", {{"units", 5}, {"nav_used", 6}, {"state", "settled"}});
  EXPECT_EQ(settled["state"], "settled");
  EXPECT_EQ(settled["amount_native"], -30.0);
  // A price alone does not execute a sell either when the body asks for the ordered state.
  Json sold_ordered = trade(holding, "sell", {{"units", 3}, {"state", "ordered"}, {"nav_used", 6}});
  EXPECT_EQ(sold_ordered["state"], "ordered");
  EXPECT_EQ(row_of(holding), (Json{{"quantity", 10.0}, {"avg_cost_native", 5.0}}));
  Json list = get_json("/api/portfolio/transactions?holding_id=" + std::to_string(holding))["transactions"];
  // The three trades are still listed even though none of them changed the holding.
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(Trades, TheTradeDatePriceComesFromTheProxyOrTheQuote) {
  // The price is dated one day before the order, so the lookup has to accept the latest earlier
  // value: 800 / 8 = 100 units.
  market.nav("P1", "A", 8.0, "2026-05-19");
  market.quote("PTT.BK", 40.0);
  std::int64_t holding = fund("F", 0, 0);
  Json row = trade(holding, "buy", {{"amount_native", 800}, {"order_date", "2026-05-20"}});
  EXPECT_EQ(row["nav_used"], 8.0);
  EXPECT_EQ(row["units"], 100.0);
  auto requests = market.upstream().requests();
  // Searching from the end finds the latest price request, in case an earlier call used the same
  // path.
  auto nav_request = std::find_if(requests.rbegin(), requests.rend(),
                                  [](const RecordedRequest& r) { return r.path == MarketFake::NAV_PATH; });
  // Stops the test here if no request was made, since the lines below dereference the iterator.
  ASSERT_NE(nav_request, requests.rend());
  // The window opens five days before the order date and closes on it, so days without a price can
  // be bridged but a later price is not asked for.
  EXPECT_EQ(nav_request->params.find("start_nav_date")->second, "2026-05-15");
  EXPECT_EQ(nav_request->params.find("end_nav_date")->second, "2026-05-20");
  EXPECT_EQ(nav_request->params.find("page_size")->second, "5");
  std::int64_t share = create({{"asset_type", "thai_equity"}, {"symbol", "PTT.BK"}, {"display_name", "PTT"}});
  // A share has no fund price and uses its quote: 10 × 40 = 400, negative because it is a buy.
  EXPECT_EQ(trade(share, "buy", {{"units", 10}})["amount_native"], -400.0);
}

TEST_F(Trades, SellKeepsTheCostPerUnitAndClearsItWhenEverythingIsSold) {
  std::int64_t part = fund("PART", 100, 10);
  // The recorded amount is 40 × 12 = 480. The fee of 50 is not taken off it and does not touch the
  // cost of the 60 units that remain.
  Json row = trade(part, "sell", {{"units", 40}, {"nav_used", 12}, {"fees_native", 50}});
  EXPECT_EQ(row["units"], -40.0);
  EXPECT_EQ(row["amount_native"], 480.0);
  EXPECT_EQ(row_of(part), (Json{{"quantity", 60.0}, {"avg_cost_native", 10.0}}));

  std::int64_t all = fund("ALL", 100, 10);
  // Selling the last unit also clears the average cost, so a later buy starts from nothing.
  trade(all, "sell", {{"units", 100}, {"nav_used", 12}});
  EXPECT_EQ(row_of(all), (Json{{"quantity", 0.0}, {"avg_cost_native", 0.0}}));

  std::int64_t tolerance = fund("TOL", 100, 10);
  // Asking for 0.0000005 more than is held is accepted as rounding. The quantity ends at exactly
  // 0, not slightly below.
  trade(tolerance, "sell", {{"units", 100.0000005}, {"nav_used", 12}});
  EXPECT_EQ(row_of(tolerance), (Json{{"quantity", 0.0}, {"avg_cost_native", 0.0}}));
}

TEST_F(Trades, RefusedTradesNameTheirReasonAndChangeNothing) {
  // The price lookup fails, so a case without an explicit price cannot be rescued by one that was
  // found.
  market.nav_status("P1", "A", 500);
  std::int64_t holding = fund("F", 100, 10);
  std::int64_t other = fund("G", 10, 10);
  std::int64_t dollars = cash("USD", 100, "USD");
  struct Case {
    std::string path;
    Json body;
    int status;
    std::string detail;
  };
  const std::string buy = holding_path(holding, "/buy"), sell = holding_path(holding, "/sell");
  const Json date = "2026-05-21";
  // The order of the checks shows in the answers: with both swap holdings missing, the source is
  // the one named. A sell beyond the holding is refused even as an ordered trade. Between
  // currencies the prices alone do not give the units to receive, so they must be passed in.
  const Case cases[] = {
      {holding_path(999, "/buy"), {{"order_date", date}, {"units", 1}}, 404, "holding 999 not found"},
      {holding_path(999, "/sell"), {{"order_date", date}, {"units", 1}}, 404, "holding 999 not found"},
      {sell, {{"order_date", date}, {"units", 100.01}, {"nav_used", 10}}, 400, "sell 100.01 > available 100.0"},
      {sell, {{"order_date", date}, {"units", 100.01}, {"state", "ordered"}}, 400, "sell 100.01 > available 100.0"},
      {sell, {{"order_date", date}, {"amount_native", 50}}, 400, "cannot determine units to sell (need units or amount + nav)"},
      {"/api/portfolio/swap", {{"order_date", date}, {"from_holding_id", 999}, {"to_holding_id", 998}, {"from_units", 1}}, 404,
       "holding 999 not found"},
      {"/api/portfolio/swap", {{"order_date", date}, {"from_holding_id", holding}, {"to_holding_id", 998}, {"from_units", 1}},
       404, "holding 998 not found"},
      {"/api/portfolio/swap",
       {{"order_date", date}, {"from_holding_id", holding}, {"to_holding_id", holding}, {"from_units", 1}}, 400,
       "from and to must differ"},
      {"/api/portfolio/swap",
       {{"order_date", date}, {"from_holding_id", holding}, {"to_holding_id", other}, {"from_units", 150}}, 400,
       "from_units 150.0 > available 100.0"},
      {"/api/portfolio/swap",
       {{"order_date", date}, {"from_holding_id", holding}, {"to_holding_id", dollars}, {"from_units", 10}}, 400,
       "cross-currency swap requires explicit to_units"},
  };
  for (const auto& c : cases) {
    Json answer = post_json(c.path, c.body, c.status);
    EXPECT_EQ(answer["detail"], c.detail) << c.path << " " << dump_json(c.body);
  }
  // A refusal must leave no half-done work behind, neither a moved position nor a transaction row.
  EXPECT_EQ(row_of(holding), (Json{{"quantity", 100.0}, {"avg_cost_native", 10.0}}));
  EXPECT_EQ(get_json("/api/portfolio/transactions")["transactions"], Json::array());
}

TEST_F(Trades, SwapWithoutAnyPriceIsRefused) {
  market.nav_status("P1", "A", 500);
  std::int64_t from = fund("FROM", 10, 0);  // no average cost to fall back on
  std::int64_t to = fund("TO", 0, 0);
  Json answer = post_json("/api/portfolio/swap",
                          {{"order_date", "2026-05-21"}, {"from_holding_id", from}, {"to_holding_id", to}, {"from_units", 5}},
                          400);
  EXPECT_EQ(answer["detail"], "couldn't resolve NAVs — pass nav_from + nav_to + to_units explicitly");
}

TEST_F(Trades, SwapMovesUnitsAndCostIntoTheDestination) {
  std::int64_t from = fund("FROM", 100, 10);
  std::int64_t to = fund("TO", 0, 0);
  // The units received follow the prices: 50 × 12 / 6 = 100. The cost that moves is what the
  // source paid, 50 × 10 = 500, not the 600 they are worth now, so the destination ends at 5 per
  // unit.
  Json answer = post_json("/api/portfolio/swap", {{"order_date", "2026-05-21"}, {"from_holding_id", from},
                                                   {"to_holding_id", to}, {"from_units", 50}, {"nav_from", 12}, {"nav_to", 6}});
  EXPECT_EQ(answer["out"]["units"], -50.0);
  EXPECT_EQ(answer["in"]["units"], 100.0);
  EXPECT_EQ(answer["out"]["nav"], 12.0);
  EXPECT_EQ(answer["in"]["holding_id"], to);
  ASSERT_TRUE(answer["swap_pair_id"].is_string());
  // 36 characters is the length of a UUID written as text with its hyphens.
  EXPECT_EQ(answer["swap_pair_id"].get<std::string>().size(), 36u);
  EXPECT_EQ(row_of(from), (Json{{"quantity", 50.0}, {"avg_cost_native", 10.0}}));
  EXPECT_EQ(row_of(to), (Json{{"quantity", 100.0}, {"avg_cost_native", 5.0}}));
  Json rows = get_json("/api/portfolio/transactions")["transactions"];
  ASSERT_EQ(rows.size(), 2u);
  // The shared id is what ties the two rows of one swap together.
  EXPECT_EQ(rows[0]["swap_pair_id"], rows[1]["swap_pair_id"]);
  // Both rows have the same date, so the one inserted later comes first: the outgoing side is
  // written before the incoming one.
  EXPECT_EQ(rows[0]["type"], "swap_in");
  EXPECT_EQ(rows[1]["type"], "swap_out");
  EXPECT_EQ(rows[0]["state"], "executed");
  EXPECT_EQ(rows[0]["fees_native"], 0.0);

  // Prices fall back to the average cost when none is given or found.
  market.nav_status("P1", "A", 500);
  // The fallback uses 10 for the source and the 5 that the first swap left on the destination.
  // Another 500 of cost joins the 500 already there, over 200 units, so the average stays at 5.
  post_json("/api/portfolio/swap",
            {{"order_date", "2026-05-21"}, {"from_holding_id", from}, {"to_holding_id", to}, {"from_units", 50}});
  EXPECT_EQ(row_of(from), (Json{{"quantity", 0.0}, {"avg_cost_native", 0.0}}));
  EXPECT_EQ(row_of(to), (Json{{"quantity", 200.0}, {"avg_cost_native", 5.0}}));  // 50 × 10 / 5 = 100 more units
}

TEST_F(Trades, CrossCurrencySwapConvertsTheCostItMoves) {
  market.quote("USDTHB=X", 36.0);
  std::int64_t dollars = cash("USD", 1000, "USD");
  std::int64_t baht_fund = fund("THF", 0, 0);
  // The units to receive are given explicitly, as a swap between currencies requires. The exchange
  // rate is then needed only for the cost that moves.
  post_json("/api/portfolio/swap", {{"order_date", "2026-05-21"}, {"from_holding_id", dollars}, {"to_holding_id", baht_fund},
                                    {"from_units", 100}, {"nav_from", 1}, {"nav_to", 12}, {"to_units", 300}});
  EXPECT_EQ(row_of(dollars), (Json{{"quantity", 900.0}, {"avg_cost_native", 1.0}}));
  // 100 USD at cost 1.0 = 3,600 THB over 300 units.
  EXPECT_NEAR(row_of(baht_fund)["avg_cost_native"].get<double>(), 12.0, TRADES_EPSILON);
  EXPECT_EQ(row_of(baht_fund)["quantity"], 300.0);
}

// Each buy reads the quantity, adds to it and writes it back. If two of them overlapped, one unit
// would be lost and the total would fall below 20 although every request had succeeded.
TEST_F(Trades, TwentyConcurrentBuysAllCount) {
  std::int64_t holding = cash("C", 0);
  std::vector<std::thread> buyers;
  // Atomic because the buyer threads increment it at the same time.
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 20; ++i) {
    buyers.emplace_back([&] {
      // The reply is checked before its status, so a failed connection counts as a missing success
      // instead of crashing the thread.
      auto reply = test->post(holding_path(holding, "/buy"), {{"order_date", "2026-05-21"}, {"units", 1}, {"nav_used", 2}});
      if (reply && reply->status == 200) succeeded++;
    });
  }
  for (auto& buyer : buyers) buyer.join();
  EXPECT_EQ(succeeded.load(), 20);
  EXPECT_EQ(row_of(holding), (Json{{"quantity", 20.0}, {"avg_cost_native", 2.0}}));
  // Cash is valued at 1 per unit, not at the 2 paid for it, so 20 units are worth 20.
  EXPECT_EQ(summary()["summary"]["total_market_value_thb"], 20.0);
}

// Ten units allow three sales of 3, which leave 1. Whichever threads come later must see that
// remainder and be refused, so the check and the write have to act as one step.
TEST_F(Trades, ConcurrentSellsNeverTakeMoreThanIsHeld) {
  std::int64_t holding = cash("C", 10);
  std::vector<std::thread> sellers;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 8; ++i) {
    sellers.emplace_back([&] {
      auto reply = test->post(holding_path(holding, "/sell"), {{"order_date", "2026-05-21"}, {"units", 3}, {"nav_used", 1}});
      if (reply && reply->status == 200) succeeded++;
    });
  }
  for (auto& seller : sellers) seller.join();
  EXPECT_EQ(succeeded.load(), 3);
  EXPECT_EQ(row_of(holding)["quantity"], 1.0);
}

TEST_F(Trades, CreationRulesForSymbolsFundsAndDuplicates) {
  EXPECT_EQ(post_json("/api/portfolio/holdings", {{"asset_type", "real_estate"}, {"display_name", "A"}}, 201)["symbol"], "RE-1");
  // These five take ids 2 to 6, which opens a gap between the largest real-estate id and the next
  // free id.
  for (const char* symbol : {"C0", "C1", "C2", "C3", "C4"}) cash(symbol, 1);
  // The largest real-estate id is 1: this one (id 7) is RE-2, and the next follows id 7.
  EXPECT_EQ(post_json("/api/portfolio/holdings", {{"asset_type", "real_estate"}, {"display_name", "B"}}, 201)["symbol"], "RE-2");
  // The number is the largest real-estate id plus one: 1 + 1 gave RE-2, and that holding's id 7
  // now gives RE-8.
  EXPECT_EQ(post_json("/api/portfolio/holdings", {{"asset_type", "real_estate"}, {"display_name", "C"}}, 201)["symbol"], "RE-8");
  cash("RE-9", 1);  // id 9 takes the next symbol
  // The largest real-estate id is 8, so RE-9 would be next, but a cash holding already has it. A
  // random suffix is used instead: the prefix of 3 characters plus 8 hexadecimal digits makes 11.
  std::string random = post_json("/api/portfolio/holdings", {{"asset_type", "real_estate"}, {"display_name", "D"}}, 201)["symbol"];
  ASSERT_EQ(random.size(), 11u);
  EXPECT_EQ(random.substr(0, 3), "RE-");
  EXPECT_EQ(random.find_first_not_of("0123456789abcdef", 3), std::string::npos);

  // The symbol is stored without its surrounding spaces, so the next request with the plain symbol
  // collides with it.
  std::int64_t ptt = create({{"asset_type", "thai_equity"}, {"symbol", " PTT.BK "}, {"display_name", "PTT"}});
  Json duplicate = post_json("/api/portfolio/holdings", {{"asset_type", "thai_equity"}, {"symbol", "PTT.BK"}, {"display_name", "x"}}, 409);
  EXPECT_EQ(duplicate["detail"], "holding already exists: thai_equity/PTT.BK (id=" + std::to_string(ptt) + ")");
  // Uniqueness covers the asset type and the symbol together, so the same symbol under another
  // type is accepted.
  post_json("/api/portfolio/holdings", {{"asset_type", "us_equity"}, {"symbol", "PTT.BK"}, {"display_name", "x"}}, 201);

  struct Refusal {
    Json body;
    std::string detail;
  };
  // A symbol made of spaces counts as missing. The second body lacks both the project and the
  // class, and the project is reported first.
  const Refusal refusals[] = {
      {{{"asset_type", "cash"}, {"symbol", "  "}, {"display_name", "x"}}, "symbol is required"},
      {{{"asset_type", "mutual_fund"}, {"symbol", "F"}, {"display_name", "x"}},
       "mutual_fund requires proj_id (use /fund-search to pick)"},
      {{{"asset_type", "mutual_fund"}, {"symbol", "F"}, {"display_name", "x"}, {"proj_id", "NOPE"}, {"fund_class_name", "A"}},
       "proj_id NOPE not in fund_master — refresh fund index"},
      {{{"asset_type", "mutual_fund"}, {"symbol", "F"}, {"display_name", "x"}, {"proj_id", "P1"}},
       "mutual_fund requires fund_class_name"},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(post_json("/api/portfolio/holdings", refusal.body, 400)["detail"], refusal.detail);
  }
}

TEST_F(Trades, EditsArePartialAndANullClearsAnOptionalField) {
  std::int64_t id = create({{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "Cash"}, {"notes", "keep?"},
                            {"interest_rate_pct", 1.5}, {"quantity", 10}});
  // The body names two fields. The interest rate is absent rather than null, so it has to keep its
  // 1.5 while the notes are cleared.
  auto reply = test->patch(holding_path(id), {{"notes", nullptr}, {"quantity", 12}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(body_of(reply), (Json{{"id", id}, {"symbol", "C"}}));
  Json view = holding_view(id);
  EXPECT_TRUE(view["notes"].is_null());
  EXPECT_EQ(view["interest_rate_pct"], 1.5);
  EXPECT_EQ(view["quantity"], 12.0);
  // These columns always need a value, so a null is rejected as invalid input instead of being
  // read as a request to clear them.
  for (const char* required : {"quantity", "avg_cost_native", "display_name", "native_ccy"}) {
    EXPECT_EQ(test->patch(holding_path(id), {{required, nullptr}})->status, 422) << required;
  }
  EXPECT_EQ(test->patch(holding_path(999), {{"notes", "x"}})->status, 404);
  EXPECT_EQ(get_json("/api/portfolio/transactions")["transactions"], Json::array());  // edits write no trade
}

TEST_F(Trades, ACreateLeavesNullFieldsOutSoTheColumnDefaultsApply) {
  // The stored row as JSON, with SQL NULL as null.
  auto stored = [&](std::int64_t id) {
    Session session = app().db().session();
    auto statement = session.prepare(
        "SELECT quantity, avg_cost_native, native_ccy, notes, interest_rate_pct FROM holdings WHERE id = ?");
    statement.bind(1, id);
    // Wrapped in Json because each return in the lambda must have the same type for its return
    // type to be deduced.
    if (!statement.step()) return Json(nullptr);
    Json row = Json::object();
    for (const char* column : {"quantity", "avg_cost_native"}) row[column] = statement.get_double(column);
    row["native_ccy"] = statement.get_text("native_ccy");
    for (const char* column : {"notes", "interest_rate_pct"}) {
      // Both branches are converted to Json so that the conditional has a single type. The
      // defaults expect null here, so reading a number as text does not affect the comparison.
      row[column] = statement.is_null(column) ? Json(nullptr) : Json(statement.get_text(column));
    }
    return row;
  };
  const Json defaults = {{"quantity", 0.0}, {"avg_cost_native", 0.0}, {"native_ccy", "THB"}, {"notes", nullptr},
                         {"interest_rate_pct", nullptr}};
  // Each field is tried alone and then all together, so that one null handled wrongly cannot hide
  // behind the others.
  const std::vector<Json> nulls = {
      {{"quantity", nullptr}},
      {{"avg_cost_native", nullptr}},
      {{"native_ccy", nullptr}},
      {{"notes", nullptr}},
      {{"quantity", nullptr}, {"avg_cost_native", nullptr}, {"native_ccy", nullptr}, {"notes", nullptr},
       {"interest_rate_pct", nullptr}, {"coupon_frequency", nullptr}, {"custom_fields", nullptr}},
  };
  int serial = 0;
  for (const Json& extra : nulls) {
    SCOPED_TRACE(extra.dump());
    // A fresh symbol for each round, because a repeated one would be refused as a duplicate.
    std::string symbol = "NULLS" + std::to_string(++serial);
    Json body = {{"asset_type", "cash"}, {"symbol", symbol}, {"display_name", symbol}};
    // Lays the nulls over the required fields, so the request really contains the keys with null
    // values instead of leaving them out.
    body.update(extra);
    std::int64_t id = create(body);
    ASSERT_NE(id, 0);
    EXPECT_EQ(stored(id), defaults);
  }

  // Required fields have no default to fall back on, and an edit's null would clear a
  // column that cannot be empty: both are refused and change nothing.
  EXPECT_EQ(test->post("/api/portfolio/holdings",
                       {{"asset_type", "cash"}, {"symbol", "NONAME"}, {"display_name", nullptr}})->status, 422);
  // Both values differ from the column defaults, 7 against 0 and USD against THB, so a null that
  // reset a column would be visible.
  std::int64_t id = create({{"asset_type", "cash"}, {"symbol", "KEEP"}, {"display_name", "Keep"}, {"quantity", 7},
                            {"native_ccy", "USD"}});
  for (const char* never_null : {"quantity", "native_ccy"}) {
    EXPECT_EQ(test->patch(holding_path(id), {{never_null, nullptr}})->status, 422) << never_null;
  }
  Json kept = stored(id);
  EXPECT_EQ(kept["quantity"], 7.0);
  EXPECT_EQ(kept["native_ccy"], "USD");
}

TEST_F(Trades, DeletingAPropertyRemovesItsLeasesAndUnlinksButKeepsSnapshots) {
  std::int64_t property = create({{"asset_type", "real_estate"}, {"display_name", "Condo"}, {"quantity", 1}});
  std::int64_t other = create({{"asset_type", "real_estate"}, {"display_name", "House"}, {"quantity", 1}});
  // Gives the property a transaction row, so the count of 0 at the end proves that the delete
  // removed it.
  post_json(holding_path(property, "/buy"), {{"order_date", "2026-05-21"}, {"units", 1}, {"nav_used", 100}});
  {
    // The block ends this session before the delete request runs. The second lease and its payment
    // belong to the other property and show whether the delete reaches too far.
    Session session = app().db().session();
    session.exec(
        "INSERT INTO lease_contract (id, holding_id, start_date, rent_monthly, ended_early, created_at, updated_at) VALUES "
        "(1, " + std::to_string(property) + ", '2026-01-01', 15000, 0, '2026-01-01 00:00:00', '2026-01-01 00:00:00'),"
        "(2, " + std::to_string(other) + ", '2026-01-01', 9000, 0, '2026-01-01 00:00:00', '2026-01-01 00:00:00');"
        "INSERT INTO lease_payment (lease_contract_id, period_start, due_date, amount, paid_date, created_at) VALUES "
        "(1, '2026-01-01', '2026-01-06', 15000, '2026-01-02', '2026-01-02 00:00:00'),"
        "(2, '2026-01-01', '2026-01-06', 9000, '2026-01-02', '2026-01-02 00:00:00');"
        "INSERT INTO expense (name, category, kind, amount, linked_type, linked_id, is_active, created_at, updated_at) VALUES "
        "('fee', 'property_cost', 'recurring', 2000, 'holding', " + std::to_string(property) +
        ", 1, '2026-01-01 00:00:00', '2026-01-01 00:00:00');"
        "INSERT INTO custom_asset (ext_id, name, value_thb, linked_type, linked_id, is_active, created_at, updated_at) VALUES "
        "('vehicle', 'car', 1, 'holding', " + std::to_string(property) + ", 1, '2026-01-01 00:00:00', '2026-01-01 00:00:00');"
        "INSERT INTO holding_snapshot (snapshot_date, holding_id, asset_type, symbol, quantity, native_ccy, fx_to_thb, "
        "cost_total_native, cost_total_thb, avg_cost_native, price_source, created_at) VALUES ('2026-05-20', " +
        std::to_string(property) + ", 'real_estate', 'RE-1', 1, 'THB', 1, 0, 0, 0, 'manual', '2026-05-20 00:00:00')");
  }
  auto reply = test->del(holding_path(property));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 204);
  // Repeating the delete reports a missing holding, not a second success.
  EXPECT_EQ(test->del(holding_path(property))->status, 404);
  Session session = app().db().session();
  auto count = [&](const std::string& sql) {
    // COUNT gives a row even for an empty table, so the step needs no check.
    auto statement = session.prepare(sql);
    statement.step();
    return statement.get_int("n");
  };
  // One lease and one payment remain, those of the other property.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM lease_contract"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM lease_payment"), 1);
  // The expense and the asset survive on their own. The type and the id of the link are cleared
  // together, so no half link is left.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense WHERE linked_id IS NULL AND linked_type IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM custom_asset WHERE linked_id IS NULL AND linked_type IS NULL"), 1);
  // The snapshot is a record of a past day and stays although its holding is gone.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM holding_snapshot"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 0);
}

TEST_F(Trades, TransactionsComeNewestFirstWithinTheLimit) {
  std::int64_t holding = cash("C", 0);
  // The days are deliberately out of order and one is repeated, so neither insertion order nor the
  // date alone gives the expected list.
  for (const char* day : {"2026-05-01", "2026-05-03", "2026-05-03", "2026-05-02"}) {
    trade(holding, "buy", {{"order_date", day}, {"units", 1}, {"nav_used", 1}});
  }
  Json all = get_json("/api/portfolio/transactions")["transactions"];
  std::vector<std::pair<std::string, std::int64_t>> order;
  for (const auto& row : all) order.emplace_back(row["order_date"], row["id"]);
  // Sorted by date and then by id, both descending: the two trades of 3 May come as 3 and then 2,
  // and trade 4 follows them because its date is older.
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"2026-05-03", 3}, {"2026-05-03", 2}, {"2026-05-02", 4}, {"2026-05-01", 1}}));
  // The limit applies after sorting, so the single row is the newest trade by date, id 3, not the
  // one inserted last.
  Json latest = get_json("/api/portfolio/transactions?limit=1")["transactions"];
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0]["id"], 3);
  std::vector<std::string> keys;
  for (const auto& [key, value] : latest[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "holding_id", "type", "state", "order_date", "effective_date", "units",
                                            "amount_native", "nav_used", "fees_native", "swap_pair_id", "confirmation_no",
                                            "notes", "created_at"}));
  // A negative limit gives an empty list, not an unlimited one.
  EXPECT_EQ(get_json("/api/portfolio/transactions?limit=-1")["transactions"], Json::array());
  // An unknown holding is a filter that matches nothing, so the answer is an empty list rather
  // than a 404.
  EXPECT_EQ(get_json("/api/portfolio/transactions?holding_id=999")["transactions"], Json::array());
  // The single fund in the master list is the P1 that SetUp added.
  EXPECT_EQ(get_json("/api/portfolio/health/counts"), (Json{{"holdings", 1}, {"fund_master", 1}, {"transactions", 4}}));
}

}  // namespace
}  // namespace nuvra::testing
