// The read views over the ledger: cost recovery and the declared-income summary.
#include <algorithm>
#include <map>

#include "core/logging.h"
#include "core/numbers.h"
#include "foreign/ledger.h"
#include "foreign/pools.h"

namespace nuvra::foreign {

namespace {

double money(double value) { return round_to(value, 2); }

// The long-term-resident exemption, read afresh at every request; settings that cannot be
// read, or a value that is not a boolean, count as no exemption.
bool holds_ltr_exemption(App& app) {
  try {
    Json settings = app.settings().get();
    const Json* flag = json_member(settings, "foreign_inv_ltr_holder");
    return flag && flag->is_boolean() && flag->get<bool>();
  } catch (const std::exception& error) {
    logger("foreign")->warn("settings unreadable for the LTR flag: {}", error.what());
    return false;
  }
}

}  // namespace

Json cost_recovery(Session& session) {
  struct Sides {
    double outbound = 0, inbound = 0;
  };
  std::map<std::string, Sides> currencies;  // ordered by code
  double outbound = 0, inbound = 0, principal = 0, taxable = 0;
  for_each_active_row(session, [&](const ActiveRow& row) {
    Sides& sides = currencies[row.currency];
    if (row.outbound) {
      outbound += row.sent_thb;
      sides.outbound += row.sent_thb;
    } else {
      inbound += row.received_thb;
      sides.inbound += row.received_thb;
      principal += row.principal_thb;
      taxable += row.capital_gain_thb + row.dividend_thb;
    }
  });
  Json by_currency = Json::array();
  for (const auto& [currency, sides] : currencies) {
    by_currency.push_back(Json{{"currency", currency},
                               {"total_outbound_thb", money(sides.outbound)},
                               {"total_inbound_thb", money(sides.inbound)}});
  }
  double net_abroad = std::max(0.0, outbound - principal);
  return Json{{"aggregate",
               {{"total_outbound_thb", money(outbound)},
                {"total_inbound_thb", money(inbound)},
                {"principal_returned_thb", money(principal)},
                {"net_capital_abroad_thb", money(net_abroad)},
                {"taxable_brought_in_thb", money(taxable)},
                {"cost_remaining_thb", money(net_abroad)},
                {"declared_cumulative_thb", money(taxable)}}},
              {"by_currency", std::move(by_currency)}};
}

Json declared_summary(App& app, Session& session, std::optional<int> year) {
  int tax_year = year ? *year : static_cast<int>(app.clock().today().year());
  auto rows = session.prepare(
      "SELECT capital_gain_thb, dividend_thb, principal_thb, to_amount, is_post_2024_income FROM fx_transfer "
      "WHERE status = 'active' AND event_type = 'inbound' AND event_date >= ? AND event_date < ? "
      "ORDER BY event_date, id");
  rows.bind(1, std::to_string(tax_year) + "-01-01").bind(2, std::to_string(tax_year + 1) + "-01-01");
  double gains = 0, dividends = 0, principal = 0, gross = 0, pre_2024 = 0;
  std::int64_t counted = 0, with_dividend = 0, pre_2024_count = 0;
  while (rows.step()) {
    double gain = rows.get_double("capital_gain_thb"), dividend = rows.get_double("dividend_thb");
    principal += rows.get_double("principal_thb");
    gross += rows.get_double("to_amount");
    if (rows.get_int("is_post_2024_income") != 0) {
      gains += gain;
      dividends += dividend;
      ++counted;
      if (dividend > 0) ++with_dividend;
    } else {
      pre_2024 += gain + dividend;
      ++pre_2024_count;
    }
  }
  bool ltr_exempt = holds_ltr_exemption(app);
  if (ltr_exempt) gains = dividends = 0;
  return Json{{"tax_year", tax_year},
              {"section_40_4_cha",
               {{"label", "ม.40(4)(ช) กำไรจากการขายหุ้นต่างประเทศ"},
                {"total_thb", money(gains)},
                {"inbound_count", counted}}},
              {"section_40_4_kor",
               {{"label", "ม.40(4)(ข) ดอกเบี้ย/เงินปันผลต่างประเทศ"},
                {"gross_thb", money(dividends)},
                {"wht_thb", 0},
                {"dividend_count", with_dividend}}},
              {"taxable_brought_in_thb", money(gains + dividends)},
              {"principal_brought_in_thb", money(principal)},
              {"gross_brought_in_thb", money(gross)},
              {"pre_2024_excluded_thb", money(pre_2024)},
              {"pre_2024_excluded_count", pre_2024_count},
              {"ltr_exempt", ltr_exempt},
              {"by_country", Json::array()}};
}

}  // namespace nuvra::foreign
