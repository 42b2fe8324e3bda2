#include "foreign/pools.h"

#include <algorithm>
#include <cmath>

#include "foreign/refusals.h"

namespace nuvra::foreign {

PoolTotals pool_totals(Session& session, const std::string& currency, std::optional<std::int64_t> excluded_id) {
  auto statement = session.prepare(
      "SELECT "
      "COALESCE(SUM(CASE WHEN event_type = 'outbound' THEN from_amount END), 0) AS outbound, "
      "COALESCE(SUM(CASE WHEN event_type = 'inbound' THEN to_amount END), 0) AS inbound, "
      "COALESCE(SUM(CASE WHEN event_type = 'inbound' AND id IS NOT ? THEN principal_thb END), 0) AS principal, "
      "COALESCE(SUM(CASE WHEN event_type = 'outbound' AND to_currency = ? THEN from_amount END), 0) AS outbound_ccy, "
      "COALESCE(SUM(CASE WHEN event_type = 'inbound' AND from_currency = ? THEN to_amount END), 0) AS inbound_ccy "
      "FROM fx_transfer WHERE status = 'active'");
  statement.bind(1, excluded_id).bind(2, currency).bind(3, currency);
  statement.step();
  return PoolTotals{statement.get_double("outbound"), statement.get_double("inbound"),
                    statement.get_double("principal"), statement.get_double("outbound_ccy"),
                    statement.get_double("inbound_ccy")};
}

FifoBaseline fifo_baseline(const PoolTotals& totals, double amount_thb) {
  double cost_remaining = std::max(0.0, totals.outbound_in_currency_thb - totals.inbound_in_currency_thb);
  double principal = std::min(amount_thb, cost_remaining);
  return FifoBaseline{principal, std::max(0.0, amount_thb - principal)};
}

double gain_beyond_cost(const PoolTotals& totals, double amount_thb) {
  double in = totals.inbound_thb, out = totals.outbound_thb;
  return std::max(0.0, in + amount_thb - out) - std::max(0.0, in - out);
}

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
