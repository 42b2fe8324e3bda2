/*
 * Drives BotRateProvider against a fake proxy and a manual clock to pin how a missing exchange
 * rate is looked up on earlier days. get_rate asks for one day per request, steps back a day when
 * that day gives no usable rate, and keeps what it fetched in bot_fx_rate_cache, which cached_rows
 * reads back through a session of its own. The tests cover the cache, refusals, broken replies and
 * the deadline. ensure_provider_tables has to run first because both the provider and the test
 * queries use that table.
 */
#include <gtest/gtest.h>

#include "providers/bot_rate_provider.h"
#include "providers/provider_test_harness.h"

namespace nuvra::testing {
namespace {

const char* const BOT_PATH = "/bot/Stat-ExchangeRate/v2/DAILY_AVG_EXG_RATE/";

Json bot_reply(Json rows) { return Json{{"result", {{"data", {{"data_detail", rows}}}}}}; }

// Fridays publish; the weekend answers with no rows.
void serve_week(ProviderHarness& bench) {
  bench.proxy.on("GET", BOT_PATH, [](const httplib::Request& request, httplib::Response& response) {
    std::string day = request.get_param_value("start_period");
    Json rows = Json::array();
    if (day == "2026-05-15") {
      // Only USD (a number in a string) and EUR (a plain number) are usable here. The other rows
      // are an empty string, a zero, a NaN text and a rate with no currency, and none of them may
      // reach the cache.
      rows = Json::array({Json{{"period", day}, {"currency_id", "USD"}, {"mid_rate", "32.5012"}},
                          Json{{"period", day}, {"currency_id", "EUR"}, {"mid_rate", 35.75}},
                          Json{{"period", day}, {"currency_id", "JPY"}, {"mid_rate", ""}},
                          Json{{"period", day}, {"currency_id", "SGD"}, {"mid_rate", 0}},
                          Json{{"period", day}, {"currency_id", "GBP"}, {"mid_rate", "NaN"}},
                          Json{{"period", day}, {"mid_rate", 1.0}}});
    }
    // The two weekend days cover two shapes of "nothing published": Saturday the 16th has a null
    // data_detail, Sunday the 17th an empty array. Both must send the look-back on to the day
    // before.
    Json body = day == "2026-05-16" ? Json{{"result", {{"data", {{"data_detail", nullptr}}}}}} : bot_reply(rows);
    response.set_content(dump_json(body), "application/json");
  });
}

std::vector<std::string> cached_rows(App& app) {
  Session session = app.db().session();
  auto statement = session.prepare("SELECT rate_date, currency, mid_rate FROM bot_fx_rate_cache ORDER BY currency");
  std::vector<std::string> rows;
  while (statement.step()) {
    // std::to_string prints six decimals, so 32.5012 is expected as 32.501200.
    rows.push_back(statement.get_text("rate_date") + " " + statement.get_text("currency") + " " +
                   std::to_string(statement.get_double("mid_rate")));
  }
  return rows;
}

TEST(BotRateProvider, LooksBackOverTheWeekendAndCachesEveryUsableCurrency) {
  ProviderHarness bench;
  ensure_provider_tables(*bench.app);
  serve_week(bench);
  auto& provider = bench.service<BotRateProvider>();
  Session session = bench.app->db().session();
  CivilDate sunday{date::year{2026} / 5 / 17};

  EXPECT_EQ(provider.get_rate(session, "USD", sunday), 32.5012);
  auto requests = bench.proxy.requests();
  // A fatal check, because the lines below index three requests.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].params.find("start_period")->second, "2026-05-17");
  EXPECT_EQ(requests[0].params.find("end_period")->second, "2026-05-17");
  EXPECT_EQ(requests[1].params.find("start_period")->second, "2026-05-16");
  EXPECT_EQ(requests[2].params.find("start_period")->second, "2026-05-15");
  EXPECT_EQ(requests[0].headers.find("Accept")->second, "application/json");
  EXPECT_EQ(cached_rows(*bench.app),
            (std::vector<std::string>{"2026-05-15 EUR 35.750000", "2026-05-15 USD 32.501200"}))
      << "empty, zero and unreadable rates are never cached";

  // The lower-case code finds the row stored as EUR, so case must not matter for a cache hit.
  EXPECT_EQ(provider.get_rate(session, "eur", CivilDate{date::year{2026} / 5 / 15}), 35.75);
  EXPECT_EQ(bench.proxy.total(), 3) << "a cached day costs no request";

  // An unusable rate is treated as missing, not as a known gap: the days 15, 14, 13, 12 and 11 May
  // are all requested, which makes the five extra calls.
  EXPECT_FALSE(provider.get_rate(session, "JPY", CivilDate{date::year{2026} / 5 / 15}));
  EXPECT_EQ(bench.proxy.total(), 3 + 5) << "the cached day lacks JPY: ask it again, then four days back";
}

TEST(BotRateProvider, RefusalOnEveryDayGivesNoneAfterFiveSpacedRequests) {
  ProviderHarness bench;
  ensure_provider_tables(*bench.app);
  bench.proxy.status(BOT_PATH, 403, "{\"detail\":\"forbidden\"}");
  Session session = bench.app->db().session();
  auto began = bench.clock->steady();
  EXPECT_FALSE(bench.service<BotRateProvider>().get_rate(session, "USD", CivilDate{date::year{2026} / 5 / 21}));
  EXPECT_EQ(bench.proxy.count(BOT_PATH), 5);
  // Five requests have four gaps of 400 ms, so the clock moves by exactly 1600 ms and there is no
  // wait after the last one.
  EXPECT_EQ(bench.clock->steady() - began, std::chrono::milliseconds(4 * 400));
  EXPECT_TRUE(cached_rows(*bench.app).empty());
  EXPECT_EQ(bench.http->sent().front().request.timeout, std::chrono::milliseconds(25000));
}

// The days 21, 20 and 19 May fail in turn with an HTTP error, a body that is not JSON and a reply
// without data_detail. The fourth request, for 18 May, supplies 33.1.
TEST(BotRateProvider, FailedDaysDoNotStopTheLookBack) {
  ProviderHarness bench;
  ensure_provider_tables(*bench.app);
  bench.proxy.on("GET", BOT_PATH, [](const httplib::Request& request, httplib::Response& response) {
    std::string day = request.get_param_value("start_period");
    if (day == "2026-05-21") {
      response.status = 500;
    } else if (day == "2026-05-20") {
      response.set_content("not json", "text/plain");
    } else if (day == "2026-05-19") {
      response.set_content(R"({"result":{"data":{}}})", "application/json");
    } else {
      response.set_content(dump_json(bot_reply(Json::array({Json{{"currency_id", "USD"}, {"mid_rate", 33.1}}}))),
                           "application/json");
    }
  });
  Session session = bench.app->db().session();
  EXPECT_EQ(bench.service<BotRateProvider>().get_rate(session, "USD", CivilDate{date::year{2026} / 5 / 21}), 33.1);
  EXPECT_EQ(bench.proxy.total(), 4);
}

TEST(BotRateProvider, LookBackStopsRequestingAtItsDeadlineButStillReadsTheCache) {
  ProviderHarness bench;
  ensure_provider_tables(*bench.app);
  {
    // The inner block ends this session before the provider starts its look-back.
    Session session = bench.app->db().session();
    session.exec("INSERT INTO bot_fx_rate_cache (rate_date, currency, mid_rate, fetched_at) "
                 "VALUES ('2026-05-18', 'USD', 33.0, '2026-05-18 10:00:00')");
  }
  // Each request hangs for its whole time-out.
  bench.http->set_intercept([&](const HttpRequest& request) -> std::optional<HttpResponse> {
    // Moving the clock by the granted time-out spends the deadline: 25 s for 21 May, then the
    // remaining 5 s for 20 May. The 19th is then passed without a request and the 18th is found in
    // the cache.
    bench.clock->advance(request.timeout);
    return timed_out();
  });
  auto& provider = bench.service<BotRateProvider>();
  Session session = bench.app->db().session();
  auto began = bench.clock->steady();
  EXPECT_EQ(provider.get_rate(session, "USD", CivilDate{date::year{2026} / 5 / 21}), 33.0)
      << "past the deadline a cached earlier day still answers";
  auto sent = bench.http->sent();
  ASSERT_EQ(sent.size(), 2u) << "no request once the 30 s are spent";
  EXPECT_EQ(sent[0].request.timeout, std::chrono::milliseconds(25000));
  EXPECT_EQ(sent[1].request.timeout, std::chrono::milliseconds(5000)) << "the time left caps the time-out";
  EXPECT_EQ(bench.clock->steady() - began, std::chrono::milliseconds(30000));

  // Emptying the log lets the second look-back be counted from zero. EUR has no cached row, so it
  // spends a full 30 s and ends without a rate.
  bench.http->clear();
  began = bench.clock->steady();
  EXPECT_FALSE(provider.get_rate(session, "EUR", CivilDate{date::year{2026} / 5 / 21}));
  EXPECT_EQ(bench.http->sent().size(), 2u);
  EXPECT_EQ(bench.clock->steady() - began, std::chrono::milliseconds(30000)) << "every look-back has its own deadline";
}

}  // namespace
}  // namespace nuvra::testing
