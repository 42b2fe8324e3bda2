// The two checks of an inbound split (sum within 1.0 baht of the amount, principal within
// the remaining cost pool), the acknowledgement stamp, and creates racing for one pool.
#include <thread>

#include "foreign_fixture.h"

namespace nuvra::testing {
namespace {

// Starts with the baht unit, so the excess is passed to pool_warning as a bare number.
const std::string POOL_TAIL = " บาท · ส่วนเกินตามปกติควรเป็นกำไร/ปันผล (taxable) · กดยืนยันถ้าตรงกับ statement broker";

// Takes the amounts as finished text, so each test spells out the expected rounding and digit
// grouping instead of computing them the way the server might.
std::string pool_warning(const std::string& principal, const std::string& remaining, const std::string& excess) {
  return "เงินต้นที่ระบุ (" + principal + " บาท) เกิน cost pool ที่เหลือ (" + remaining + " บาท) ไป " + excess + POOL_TAIL;
}

TEST_F(ForeignLedger, SplitMustMatchTheBahtAmountWithinOneBaht) {
  // A pool of 5,000,000 is far above all the principals below, so a 422 here can come from the
  // split check and not from the pool check.
  outbound("2025-01-10", "USD", 5'000'000, 150'000);
  struct Case {
    double amount, principal, gain, dividend;
    const char* refusal;  // nullptr: accepted
  };
  // The edges lie on both sides of 1,000: 1,001 and 999 miss by exactly 1.0 and pass, 1,001.01 and
  // 998.99 are refused. In the third case the parts add up to 600 + 300 + 101 = 1,001, so the sum
  // counts and not the principal alone. The last case shows that an all-zero split is refused
  // rather than read as a missing one.
  const Case cases[] = {
      {1000, 1001, 0, 0, nullptr},
      {1000, 999, 0, 0, nullptr},
      {1000, 600, 300, 101, nullptr},
      {1000, 1001.01, 0, 0, "ผลรวมเงินต้น+กำไร+ปันผล (1,001.01) ต้องเท่ากับยอด THB ที่รับเข้า (1,000.00) · ส่วนต่าง +1.01"},
      {1000, 998.99, 0, 0, "ผลรวมเงินต้น+กำไร+ปันผล (998.99) ต้องเท่ากับยอด THB ที่รับเข้า (1,000.00) · ส่วนต่าง -1.01"},
      {1234567.5, 1000000, 234000, 0,
       "ผลรวมเงินต้น+กำไร+ปันผล (1,234,000.00) ต้องเท่ากับยอด THB ที่รับเข้า (1,234,567.50) · ส่วนต่าง -567.50"},
      {2000, 0, 0, 0, "ผลรวมเงินต้น+กำไร+ปันผล (0.00) ต้องเท่ากับยอด THB ที่รับเข้า (2,000.00) · ส่วนต่าง -2,000.00"},
  };
  // Starts at 1 for the outbound row and grows with accepted cases, so a refused create that still
  // left a row would show in the count.
  std::int64_t stored = row_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.principal + c.gain + c.dividend) + " for " + std::to_string(c.amount));
    Json body = {{"principal_thb", c.principal}, {"capital_gain_thb", c.gain}, {"dividend_thb", c.dividend}};
    Json answer = inbound("2025-03-01", "USD", 30, c.amount, body, c.refusal ? 422 : 200);
    if (c.refusal) {
      EXPECT_EQ(answer["detail"], c.refusal);
    } else {
      ++stored;
      EXPECT_EQ(answer["principal_thb"], c.principal);
      EXPECT_EQ(answer["to_amount"], c.amount) << "stored as sent, never adjusted to the split";
    }
    EXPECT_EQ(row_count(), stored);
  }
}

TEST_F(ForeignLedger, PrincipalBeyondTheRemainingPoolNeedsAcknowledgement) {
  // The pool is 70,000 + 30,000 sent out, less the 60,000 returned below, which leaves 40,000 for
  // the cases that follow.
  outbound("2025-01-10", "USD", 70'000, 2'000);
  outbound("2025-01-11", "EUR", 30'000, 800, {{"platform", "WeBull"}});  // pools span currencies and platforms
  inbound("2025-02-01", "USD", 1'800, 60'000);

  // The principal defaults to the whole 41,000, so the split matches and the pool check is what
  // refuses it, with an excess of 1,000.
  Json refused = inbound("2025-03-05", "EUR", 1'100, 41'000, {{"notes", "broker statement"}}, 422);
  EXPECT_EQ(refused["detail"], pool_warning("41,000", "40,000", "1,000"));
  EXPECT_EQ(row_count(), 3);

  // The same request passes once acknowledged. The warning that refused it is kept in the notes,
  // below the sender's own text and stamped with the row's event date.
  Json acknowledged =
      inbound("2025-03-05", "EUR", 1'100, 41'000, {{"notes", "broker statement"}, {"ack_principal_over_pool", true}});
  EXPECT_EQ(acknowledged["notes"],
            "broker statement\n[OVER-POOL ACK · 2025-03-05] " + pool_warning("41,000", "40,000", "1,000"));
  EXPECT_EQ(acknowledged["principal_thb"], 41'000.0);
  // Voiding hands the 41,000 back, so the next case starts from 40,000 again.
  call("POST", transfer_path(acknowledged["id"], "/void"), Json::object());

  Json at_edge = inbound("2025-03-06", "EUR", 1'100, 40'001, {{"notes", "edge"}});
  EXPECT_EQ(at_edge["notes"], "edge") << "an excess of exactly 1.0 passes without a warning";
  call("POST", transfer_path(at_edge["id"], "/void"), Json::object());

  // The excess is 1.5, above the 1.0 tolerance, so this create needs the acknowledgement where
  // 40,001 did not.
  Json without_notes = inbound("2025-03-07", "EUR", 1'100, 40'001.5, {{"ack_principal_over_pool", true}});
  EXPECT_EQ(without_notes["notes"],
            "[OVER-POOL ACK · 2025-03-07] " + pool_warning("40,002", "40,000", "2"))
      << "amounts rounded half to even, the stamp alone when there were no notes";
}

TEST_F(ForeignLedger, GainAndDividendNeverSpendThePool) {
  outbound("2025-01-10", "USD", 10'000, 300);
  // The principal uses up the 10,000 pool exactly, while the other 40,000 passes as gain and
  // dividend without a warning.
  Json row = inbound("2025-02-01", "USD", 1'000, 50'000, {{"principal_thb", 10'000}, {"capital_gain_thb", 30'000},
                                                          {"dividend_thb", 10'000}});
  EXPECT_EQ(row["realised_gain_thb"], 40'000.0) << "all-currency baht beyond the 10,000 sent out";
  // The explicit zero matters: the fixture would otherwise send 500 as principal, and the pool is
  // already empty.
  Json second = inbound("2025-02-02", "USD", 10, 500, {{"principal_thb", 0}, {"capital_gain_thb", 500}});
  EXPECT_EQ(second["realised_gain_thb"], 500.0);
}

TEST_F(ForeignLedger, PatchChecksTheSplitWithoutCountingItsOwnRow) {
  outbound("2025-01-10", "USD", 100'000, 3'000);
  Json first = inbound("2025-02-01", "USD", 1'800, 60'000);
  // Takes the last 40,000 of the pool. Were the row counted against itself, the patch below would
  // find 0 remaining and be refused.
  Json row = inbound("2025-02-02", "USD", 1'200, 40'000);
  std::string path = transfer_path(row["id"]);

  Json same = call("PATCH", path, {{"principal_thb", 40'000}});
  EXPECT_EQ(same["principal_thb"], 40'000.0) << "the row's own principal is not in its pool";
  EXPECT_EQ(same["notes"], nullptr);

  Json split = call("PATCH", path, {{"principal_thb", 30'000}, {"capital_gain_thb", 9'999}, {"dividend_thb", 1}});
  EXPECT_EQ(split["capital_gain_thb"], 9'999.0);
  Json by_one = call("PATCH", path, {{"dividend_thb", nullptr}});
  EXPECT_EQ(by_one["dividend_thb"], 0.0) << "a named null part counts as 0; 39,999 misses 40,000 by exactly 1.0";
  EXPECT_EQ(by_one["capital_gain_thb"], 9'999.0) << "parts not named keep their stored value";
}

TEST_F(ForeignLedger, FailedPatchLeavesTheRowAsItWas) {
  outbound("2025-01-10", "USD", 100'000, 3'000);
  inbound("2025-02-01", "USD", 1'800, 60'000);
  Json row = inbound("2025-02-02", "USD", 1'200, 40'000, {{"reference_no", "R-1"}, {"notes", "kept"}});
  std::string path = transfer_path(row["id"]);
  // The local variable hides the fixture's method of the same name, hence the explicit this. The
  // whole row is compared later, so a change to one field alone would show.
  Json before = this->row(row["id"]);

  struct Case {
    Json body;
    int status;
    std::string detail;
  };
  // Each body also changes the notes, so a write made before the refusal would be noticed. The
  // first merges a new gain of 5,000 with the stored principal of 40,000, giving 45,000. The
  // second is also 1,000 over the remaining pool, yet expects the split message, so the split is
  // checked first.
  const Case cases[] = {
      {{{"notes", "lost"}, {"reference_no", "R-2"}, {"capital_gain_thb", 5'000}}, 422,
       "ผลรวมเงินต้น+กำไร+ปันผล (45,000.00) ต้องเท่ากับยอด THB ที่รับเข้า (40,000.00) · ส่วนต่าง +5,000.00"},
      {{{"notes", "lost"}, {"principal_thb", 41'000}, {"capital_gain_thb", 0}}, 422,
       "ผลรวมเงินต้น+กำไร+ปันผล (41,000.00) ต้องเท่ากับยอด THB ที่รับเข้า (40,000.00) · ส่วนต่าง +1,000.00"},
      {{{"notes", "lost"}, {"is_post_2024_income", nullptr}}, 422, "is_post_2024_income ห้ามเป็น null"},
      {{{"notes", "lost"}, {"dividend_thb", nullptr}, {"principal_thb", 38'000}}, 422,
       "ผลรวมเงินต้น+กำไร+ปันผล (38,000.00) ต้องเท่ากับยอด THB ที่รับเข้า (40,000.00) · ส่วนต่าง -2,000.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dump_json(c.body));
    Json answer = call("PATCH", path, c.body, c.status);
    EXPECT_EQ(answer["detail"], c.detail);
    EXPECT_EQ(this->row(row["id"]), before);
  }
}

TEST_F(ForeignLedger, PatchOverThePoolIsStampedWithTodaysDate) {
  outbound("2025-01-10", "USD", 100'000, 3'000);
  inbound("2025-02-01", "USD", 1'800, 60'000);
  Json row = inbound("2025-02-02", "USD", 1'300, 42'000, {{"principal_thb", 40'000}, {"capital_gain_thb", 2'000},
                                                          {"notes", "from IBKR"}});
  std::string path = transfer_path(row["id"]);
  // Moves 2,000 from gain to principal. The sum stays at 42,000 and the split still matches, which
  // leaves the pool check to refuse it.
  Json body = {{"principal_thb", 42'000}, {"capital_gain_thb", 0}};
  Json refused = call("PATCH", path, body, 422);
  EXPECT_EQ(refused["detail"], pool_warning("42,000", "40,000", "2,000"));

  body["ack_principal_over_pool"] = true;
  body["notes"] = "statement checked";
  Json patched = call("PATCH", path, body);
  // The stamp follows the notes sent in this patch, not the stored "from IBKR", and does not use
  // the row's event date of 2025-02-02.
  EXPECT_EQ(patched["notes"],
            "statement checked\n[OVER-POOL ACK · 2026-05-21] " + pool_warning("42,000", "40,000", "2,000"));
  EXPECT_EQ(patched["principal_thb"], 42'000.0);
  EXPECT_EQ(patched["classification_source"], "user_input");
}

// Checking the pool and inserting the row must act as one step. If two requests could read the
// same remaining pool before either stored its row, more than three would be accepted.
TEST_F(ForeignLedger, ConcurrentInboundCreatesCannotBothSpendOnePool) {
  outbound("2025-01-10", "USD", 100'000, 3'000);
  constexpr int WRITERS = 8;
  std::atomic<int> stored{0}, refused{0}, other{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < WRITERS; ++i) {
    writers.emplace_back([&, i] {
      std::string reference = "W";  // appended: GCC 12 misreads "W" + temporary as out of bounds
      reference += std::to_string(i);
      Json body = {{"event_date", "2025-02-01"}, {"platform", "IBKR"}, {"from_currency", "USD"},
                   {"from_amount_native", 900}, {"to_amount_thb", 30'000}, {"principal_thb", 30'000},
                   {"reference_no", reference}};
      // Posts directly because the fixture's helper expects one fixed status, while here both 200
      // and 422 are valid outcomes for a writer.
      auto result = test().post("/api/foreign-investment/transfer/inbound", body);
      if (result && result->status == 200) {
        ++stored;
      } else if (result && result->status == 422) {
        ++refused;
      } else {
        // Counts missing answers and other statuses, such as a server error under contention, so
        // they cannot pass for refusals.
        ++other;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(stored, 3) << "three of 30,000 fit the 100,000 pool; a fourth would exceed it";
  EXPECT_EQ(refused, WRITERS - 3);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(row_count(), 1 + 3);
  EXPECT_EQ(get("/api/foreign-investment/cost-recovery")["aggregate"]["principal_returned_thb"], 90'000.0);
}

}  // namespace
}  // namespace nuvra::testing
