// The read views over the ledger: cost recovery, the declared-income summary and the
// transfer list, each answer kept until the next write.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/logging.h"
#include "core/numbers.h"
#include "foreign/ledger.h"
#include "foreign/ledger_state.h"
#include "foreign/pools.h"
#include "foreign/transfer_list.h"

namespace nuvra::foreign {

namespace {

double money(double value) { return round_to(value, 2); }

// The long-term-resident exemption, read afresh at every request; settings that cannot be
// read, or a value that is not a boolean, count as no exemption.
bool holds_ltr_exemption(App& app) {
  try {
    Json settings = app.settings().get();
    const Json* flag = json_member(settings, "foreign_inv_ltr_holder");
    // The type is tested before the value is read, so the text "true" or the number 1 does not
    // grant the exemption.
    return flag && flag->is_boolean() && flag->get<bool>();
  } catch (const std::exception& error) {
    logger("foreign")->warn("settings unreadable for the LTR flag: {}", error.what());
    return false;
  }
}

}  // namespace

SharedAnswer cost_recovery(App& app, Session& session) {
  LedgerState& state = app.service<LedgerState>();
  // The key needs no parameters because the answer depends on the ledger alone.
  return state.kept<std::string>(session, "cost-recovery", [&] {
    LedgerTotals totals = state.read(session, [](const LedgerFigures& figures) { return figures.totals(); });
    Json by_currency = Json::array();
    for (const auto& [currency, sides] : totals.by_currency) {
      by_currency.push_back(Json{{"currency", currency},
                                 {"total_outbound_thb", money(sides.outbound_thb)},
                                 {"total_inbound_thb", money(sides.inbound_thb)}});
    }
    // Held at zero when more principal has come back than went out. The answer gives this figure
    // under two names, net_capital_abroad_thb and cost_remaining_thb, and the taxable total
    // likewise appears twice.
    double net_abroad = std::max(0.0, totals.outbound_thb - totals.principal_returned_thb);
    return dump_json(Json{{"aggregate",
                           {{"total_outbound_thb", money(totals.outbound_thb)},
                            {"total_inbound_thb", money(totals.inbound_thb)},
                            {"principal_returned_thb", money(totals.principal_returned_thb)},
                            {"net_capital_abroad_thb", money(net_abroad)},
                            {"taxable_brought_in_thb", money(totals.taxable_thb)},
                            {"cost_remaining_thb", money(net_abroad)},
                            {"declared_cumulative_thb", money(totals.taxable_thb)}}},
                          {"by_currency", std::move(by_currency)}});
  });
}

SharedAnswer declared_summary(App& app, Session& session, std::optional<int> year) {
  // Settled before the key is built, so a request without a year and one naming the current year
  // share a kept answer. The key also changes by itself when the year turns.
  int tax_year = year ? *year : static_cast<int>(app.clock().today().year());
  bool ltr_exempt = holds_ltr_exemption(app);
  LedgerState& state = app.service<LedgerState>();
  // The exemption is part of the key because it comes from the settings: changing it is not a
  // ledger write, so an answer kept under the year alone would go on showing the old state.
  std::string key = fmt::format("declared-summary {} {}", tax_year, ltr_exempt);
  return state.kept<std::string>(session, key, [&] {
    DeclaredFigures sums =
        state.read(session, [&](const LedgerFigures& figures) { return figures.declared_figures(tax_year); });
    // Clears the two taxable sums, and with them taxable_brought_in_thb. The counts, principal,
    // gross and pre-2024 figures keep their real values.
    if (ltr_exempt) sums.gains = sums.dividends = 0;
    // The taxable total is rounded after adding, so it can differ by a satang from the sum of the
    // two rounded parts: 10.004 and 10.004 show as 10.00 each but total 20.01.
    return dump_json(Json{{"tax_year", tax_year},
                          {"section_40_4_cha",
                           {{"label", "ม.40(4)(ช) กำไรจากการขายหุ้นต่างประเทศ"},
                            {"total_thb", money(sums.gains)},
                            {"inbound_count", sums.counted}}},
                          {"section_40_4_kor",
                           {{"label", "ม.40(4)(ข) ดอกเบี้ย/เงินปันผลต่างประเทศ"},
                            {"gross_thb", money(sums.dividends)},
                            {"wht_thb", 0},
                            {"dividend_count", sums.with_dividend}}},
                          {"taxable_brought_in_thb", money(sums.gains + sums.dividends)},
                          {"principal_brought_in_thb", money(sums.principal)},
                          {"gross_brought_in_thb", money(sums.gross)},
                          {"pre_2024_excluded_thb", money(sums.pre_2024)},
                          {"pre_2024_excluded_count", sums.pre_2024_count},
                          {"ltr_exempt", ltr_exempt},
                          {"by_country", Json::array()}});
  });
}

std::vector<SharedAnswer> transfer_list(App& app, Session& session, std::optional<int> year, std::int64_t limit) {
  // `listing` below refers into this object, so `kept` has to stay in scope for as long as it is
  // used.
  auto kept = app.service<LedgerState>().listing(session);
  const TransferListing& listing = kept->listing();
  if (limit > 0) {
    auto [first, last] = listing.year_rows(year);
    // Tests whether the limit really cuts something. A limit of 50 over 30 matching rows falls
    // through to the kept answers, which hold the same text. The cast cannot wrap, because the
    // limit is already known to be above 0.
    if (static_cast<std::size_t>(limit) < last - first) {
      return {std::make_shared<const std::string>(listing.answer(year, limit))};  // a short cut, not kept
    }
  }
  if (year) return {kept->year_answer(*year)};
  return kept->whole_answer();  // the listing's own bytes, never copied
}

}  // namespace nuvra::foreign
