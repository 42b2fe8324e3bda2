// The Bank of Thailand rate on ledger rows: the look-back over days without publication,
// the cache, no rate in the window, and a proxy that hangs.
#include "foreign_fixture.h"
#include "providers/bot_rate_provider.h"

namespace nuvra::testing {
namespace {

// Two days apart with one weekend day between them, so a look-back that starts on SUNDAY has to
// pass 2026-05-16 before it reaches FRIDAY.
constexpr const char* SUNDAY = "2026-05-17";
constexpr const char* FRIDAY = "2026-05-15";

TEST_F(ForeignLedger, WeekendOutboundIsPricedFromTheNearestEarlierPublishedDayAndCached) {
  bot_.publish(FRIDAY, "USD", 32.5);
  bot_.publish(FRIDAY, "EUR", 35.25);
  Json row = outbound(SUNDAY, "USD", 32500, 1000, {{"reference_no", "W-1"}, {"notes", "first"}});

  std::vector<std::string> keys;
  // Comparing the collected keys as a vector pins their order as well as their presence, so
  // adding, dropping or moving a row field breaks this check.
  for (auto item = row.begin(); item != row.end(); ++item) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "event_type", "event_date", "platform", "from_currency", "from_amount", "to_currency",
                      "to_amount", "effective_rate", "bot_rate", "bot_rate_source", "is_post_2024_income",
                      "fees_native", "fees_currency", "reference_no", "notes", "remaining_native", "cost_thb_basis",
                      "realised_gain_thb", "consumption_detail", "principal_thb", "capital_gain_thb",
                      "dividend_thb", "classification_source", "status", "voided_at", "voided_reason",
                      "created_at", "updated_at"}));
  EXPECT_EQ(row["event_type"], "outbound");
  EXPECT_EQ(row["event_date"], SUNDAY);
  EXPECT_EQ(row["from_currency"], "THB");
  EXPECT_EQ(row["from_amount"], 32500.0);
  EXPECT_EQ(row["to_currency"], "USD");
  EXPECT_EQ(row["to_amount"], 1000.0);
  // An outbound effective rate is foreign units per baht, 1,000 / 32,500 or about 0.031, while
  // bot_rate is baht per unit. Inbound rows divide the other way, so the two kinds of row can't be
  // compared on this field directly.
  EXPECT_DOUBLE_EQ(row["effective_rate"].get<double>(), 1000.0 / 32500.0);
  EXPECT_EQ(row["bot_rate"], 32.5);
  EXPECT_EQ(row["bot_rate_source"], "bot_api");
  EXPECT_EQ(row["is_post_2024_income"], true);
  EXPECT_EQ(row["fees_native"], 0.0);
  EXPECT_EQ(row["cost_thb_basis"], 32500.0);
  EXPECT_EQ(row["realised_gain_thb"], nullptr);
  EXPECT_EQ(row["remaining_native"], nullptr);
  EXPECT_EQ(row["consumption_detail"], nullptr);
  EXPECT_EQ(row["principal_thb"], 0.0);
  EXPECT_EQ(row["capital_gain_thb"], 0.0);
  EXPECT_EQ(row["dividend_thb"], 0.0);
  EXPECT_EQ(row["classification_source"], "user_input");
  EXPECT_EQ(row["status"], "active");
  EXPECT_EQ(row["created_at"].get<std::string>().substr(0, 19), "2026-05-21T02:30:00");
  EXPECT_EQ(bot_.days_asked(), (std::vector<std::string>{SUNDAY, "2026-05-16", FRIDAY}));

  // The first row took three requests. This one asks Sunday and Saturday again and finds Friday
  // stored, which makes five in all, so a day that gave no rate is not remembered as empty.
  outbound(SUNDAY, "EUR", 3525, 100);
  EXPECT_EQ(bot_.requests(), 5) << "the empty weekend days are asked again; Friday comes from the cache";
  outbound(FRIDAY, "EUR", 3525, 100);
  EXPECT_EQ(bot_.requests(), 5) << "Friday's other currencies were cached with it";
  EXPECT_EQ(row_count(), 3);
}

// The window is the event day plus four days back: 17, 16, 15, 14 and 13 May, hence five requests.
// The rate of 12 May lies one day beyond it and must not be used.
TEST_F(ForeignLedger, NoRateWithinFourDaysBack) {
  bot_.publish("2026-05-12", "USD", 31.0);  // five days before the Sunday: outside the window
  Json out = outbound(SUNDAY, "USD", 33000, 1000);
  EXPECT_EQ(out["bot_rate"], nullptr);
  EXPECT_EQ(out["bot_rate_source"], "fallback_implied");
  EXPECT_EQ(bot_.requests(), 5);

  // With neither a baht amount nor a rate there is nothing to value the row with, so it is refused
  // and the count stays at the one outbound row. An outbound row has no such problem because it
  // carries both amounts itself.
  Json refused = inbound(SUNDAY, "USD", 1000, 0, {{"to_amount_thb", nullptr}, {"principal_thb", 0}}, 422);
  EXPECT_EQ(refused["detail"], "ไม่มี BOT mid rate ของวันที่นี้ — ใส่ยอด THB เองด้วย");
  EXPECT_EQ(row_count(), 1);

  // A given baht amount makes the missing rate harmless: 34,000 / 1,000 gives the effective rate
  // of 34, and the parts 33,000 + 1,000 add up to the amount.
  Json given = inbound(SUNDAY, "USD", 1000, 34000, {{"principal_thb", 33000}, {"capital_gain_thb", 1000}});
  EXPECT_EQ(given["bot_rate"], nullptr);
  EXPECT_EQ(given["bot_rate_source"], "fallback_implied");
  EXPECT_EQ(given["to_amount"], 34000.0);
  EXPECT_EQ(given["effective_rate"], 34.0);
}

TEST_F(ForeignLedger, InboundWithoutBahtAmountUsesTheRateAndAlwaysStoresIt) {
  bot_.publish(FRIDAY, "USD", 32.5);
  outbound("2026-01-05", "USD", 40000, 1200);
  // The amount is worked out as 1,000 x 32.5 = 32,500, which is also what the principal of 30,000
  // and the gain of 2,500 add up to.
  Json row = inbound(SUNDAY, "USD", 1000, 0,
                     {{"to_amount_thb", nullptr}, {"principal_thb", 30000}, {"capital_gain_thb", 2500}});
  EXPECT_EQ(row["to_currency"], "THB");
  EXPECT_EQ(row["to_amount"], 32500.0);
  EXPECT_EQ(row["bot_rate"], 32.5);
  EXPECT_EQ(row["bot_rate_source"], "bot_api");
  EXPECT_EQ(row["effective_rate"], 32.5);

  Json given = inbound(FRIDAY, "USD", 100, 3300, {{"principal_thb", 3300}});
  EXPECT_EQ(given["bot_rate"], 32.5) << "the official rate is stored beside a given baht amount";
  EXPECT_EQ(given["effective_rate"], 33.0);
}

// The 4-second limit sits between the 1.5-second deadline and the 5-second hang, so waiting out
// even one hang fails the test. Real elapsed time is measured with steady_clock, apart from the
// app's own test clock.
TEST_F(ForeignLedger, HangingProxyIsAnsweredWithinTheLookBackDeadline) {
  app().service<BotRateProvider>().set_look_back_deadline(std::chrono::milliseconds(1500));
  bot_.hang(&test().clock(), std::chrono::milliseconds(5000));
  auto began = std::chrono::steady_clock::now();
  Json out = outbound(SUNDAY, "USD", 33000, 1000);
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(out["bot_rate"], nullptr);
  EXPECT_EQ(out["bot_rate_source"], "fallback_implied");
  EXPECT_LT(took, std::chrono::milliseconds(4000)) << "one time-out of the time left, not five of 25 s";
  // The first day asked uses up the whole deadline, so the four earlier days are not tried.
  EXPECT_EQ(bot_.requests(), 1);

  // The proxy still hangs here, and a look-back cut short by its deadline leads to the same
  // refusal as one that found no published rate.
  Json refused = inbound(SUNDAY, "USD", 1000, 0, {{"to_amount_thb", nullptr}, {"principal_thb", 0}}, 422);
  EXPECT_EQ(refused["detail"], "ไม่มี BOT mid rate ของวันที่นี้ — ใส่ยอด THB เองด้วย");
  bot_.stop_hanging();
}

}  // namespace
}  // namespace nuvra::testing
