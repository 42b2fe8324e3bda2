/*
 * Reads the ledger's active rows and does the arithmetic on their totals. Both readers share one
 * SELECT and one decoder, so a row read alone equals the same row met in a full pass. The pool
 * functions work on totals summed beforehand and never touch the database. check_split throws when
 * a split fails, while principal_over_pool only returns a warning, which leaves the decision to
 * its caller.
 */
#include "foreign/pools.h"

#include <algorithm>
#include <cmath>

#include "foreign/raw_statement.h"
#include "foreign/refusals.h"

namespace nuvra::foreign {

namespace {

// "+" keeps the status and type indexes out: nearly every row is active, and one pass over
// the table in id order beats a look-up per row through an index.
constexpr const char* ACTIVE_ROWS_SQL =
    "SELECT id, event_type, to_currency, from_currency, from_amount, to_amount, principal_thb, "
    "capital_gain_thb, dividend_thb, event_date, is_post_2024_income FROM fx_transfer "
    "WHERE +status = 'active' AND +event_type IN ('outbound', 'inbound')";

// Column numbers follow the SELECT list above, so the two must change together. Every field is
// assigned on each call because the full pass reuses one ActiveRow.
void read_active_row(const RawStatement& rows, ActiveRow& row) {
  row.id = rows.integer(0);
  row.outbound = rows.text(1) == "outbound";
  row.currency.assign(rows.text(row.outbound ? 2 : 3));
  row.sent_thb = row.outbound ? rows.number(4) : 0;
  row.received_thb = row.outbound ? 0 : rows.number(5);
  row.principal_thb = row.outbound ? 0 : rows.number(6);
  row.capital_gain_thb = row.outbound ? 0 : rows.number(7);
  row.dividend_thb = row.outbound ? 0 : rows.number(8);
  // The type is asked before text(9): SQLite leaves a column's type undefined once its value has
  // been converted.
  if (sqlite3_column_type(rows.get(), 9) == SQLITE_TEXT) {
    row.event_date.emplace(rows.text(9));
  } else {
    // Without this, a row whose date is not text would keep the date of the row before it.
    row.event_date.reset();
  }
  row.post_2024_income = rows.integer(10) != 0;
}

}  // namespace

// `visit` gets the same object each time, overwritten by the next row; copy what must outlive the
// call.
void for_each_active_row(Session& session, const std::function<void(const ActiveRow&)>& visit) {
  RawStatement rows(session, std::string(ACTIVE_ROWS_SQL) + " ORDER BY id");
  ActiveRow row;
  while (rows.step()) {
    read_active_row(rows, row);
    visit(row);
  }
}

std::optional<ActiveRow> active_row(Session& session, std::int64_t transfer_id) {
  RawStatement rows(session, std::string(ACTIVE_ROWS_SQL) + " AND id = ?1");
  rows.bind(1, transfer_id);
  if (!rows.step()) return std::nullopt;
  ActiveRow row;
  read_active_row(rows, row);
  return row;
}

// With 1000 sent and 400 back in the currency, 600 of cost remains, so 800 splits into 600
// principal and 200 gain.
FifoBaseline fifo_baseline(const PoolTotals& totals, double amount_thb) {
  double cost_remaining = std::max(0.0, totals.outbound_in_currency_thb - totals.inbound_in_currency_thb);
  double principal = std::min(amount_thb, cost_remaining);
  return FifoBaseline{principal, std::max(0.0, amount_thb - principal)};
}

// With out 1000 and in 900, an amount of 300 gives 200 - 0 = 200.
double gain_beyond_cost(const PoolTotals& totals, double amount_thb) {
  double in = totals.inbound_thb, out = totals.outbound_thb;
  return std::max(0.0, in + amount_thb - out) - std::max(0.0, in - out);
}

// Signs come first, since a negative part could otherwise cancel an excess in another and still
// match the sum.
void check_split(const Split& split, double amount_thb) {
  if (split.principal_thb < 0 || split.capital_gain_thb < 0 || split.dividend_thb < 0) {
    refuse(422, "principal_thb / capital_gain_thb / dividend_thb ต้องไม่ติดลบ", "split_negative");
  }
  double sum = split.principal_thb + split.capital_gain_thb + split.dividend_thb;
  if (std::fabs(sum - amount_thb) > SPLIT_TOLERANCE) {
    refuse(422,
           "ผลรวมเงินต้น+กำไร+ปันผล (" + grouped(sum, 2) + ") ต้องเท่ากับยอด THB ที่รับเข้า (" +
               grouped(amount_thb, 2) + ") · ส่วนต่าง " + signed_grouped(sum - amount_thb, 2),
           "split_mismatch");
  }
}

// With 1000 out and 700 returned, 300 remains: a principal of 301 passes, 302 gives the warning.
std::optional<std::string> principal_over_pool(const PoolTotals& totals, double principal_thb) {
  double pool_remaining = std::max(0.0, totals.outbound_thb - totals.principal_returned_thb);
  double excess = principal_thb - pool_remaining;
  if (excess <= POOL_TOLERANCE) return std::nullopt;
  return "เงินต้นที่ระบุ (" + grouped(principal_thb, 0) + " บาท) เกิน cost pool ที่เหลือ (" +
         grouped(pool_remaining, 0) + " บาท) ไป " + grouped(excess, 0) +
         " บาท · ส่วนเกินตามปกติควรเป็นกำไร/ปันผล (taxable) · กดยืนยันถ้าตรงกับ statement broker";
}

std::string with_over_pool_stamp(const std::optional<std::string>& notes, const std::string& date,
                                 const std::string& warning) {
  std::string stamp = "[OVER-POOL ACK · " + date + "] " + warning;
  if (!notes || notes->empty()) return stamp;
  return *notes + "\n" + stamp;
}

}  // namespace nuvra::foreign
