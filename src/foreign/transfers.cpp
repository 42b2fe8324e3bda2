// The transfer rows: creation of both kinds, the preview, patch, void and delete.
#include <algorithm>

#include "core/dates.h"
#include "core/numbers.h"
#include "foreign/ledger.h"
#include "foreign/ledger_state.h"
#include "foreign/pools.h"
#include "foreign/refusals.h"
#include "providers/bot_rate_provider.h"
#include "store/row_mapping.h"

namespace nuvra::foreign {

namespace {

constexpr const char* NOT_FOUND = "transfer not found";

// One write unit of the ledger (foreign/ledger_state.h).
template <class Work>
auto write_unit(App& app, Session& session, Work&& work) {
  // The work is handed the ledger's figures and a list to fill with the ids of the rows it wrote
  // or removed. Its return value becomes the result here.
  return app.service<LedgerState>().write(session, std::forward<Work>(work));
}

// An empty rate goes with the source "fallback_implied", so a stored row still tells that no
// official rate was found.
struct OfficialRate {
  std::optional<double> rate;
  std::string source;
};

// Needs a key that holds a valid ISO date: a missing key throws, and the parse result is used
// without a test.
CivilDate date_of(const Json& request, const char* key) { return *parse_iso_date(request.at(key).get<std::string>()); }

// A missing key and an explicit null both give nullopt. Code that must tell them apart asks
// named() first.
std::optional<std::string> text_of(const Json& request, const char* key) {
  auto found = request.find(key);
  if (found == request.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

// Treats null like a missing key, as text_of() does, so a caller can tell "not given" from a given
// 0.
std::optional<double> number_of(const Json& request, const char* key) {
  auto found = request.find(key);
  if (found == request.end() || found->is_null()) return std::nullopt;
  return found->get<double>();
}

// The BoT mid rate of the day (or the nearest earlier published day); called outside any
// transaction, since it may wait on the network.
OfficialRate official_rate(App& app, Session& session, const std::string& currency, CivilDate day) {
  auto rate = app.service<BotRateProvider>().get_rate(session, currency, day);
  return OfficialRate{rate, rate ? "bot_api" : "fallback_implied"};
}

// The fields both kinds of row take from their create body.
FxTransfer new_row(const Json& request, const char* event_type, const OfficialRate& rate) {
  // Currencies, amounts and the effective rate are left to the callers, because the two kinds fill
  // them from different keys.
  FxTransfer row;
  row.event_type = event_type;
  row.event_date = date_of(request, "event_date");
  row.platform = request.at("platform").get<std::string>();
  row.bot_rate = rate.rate;
  row.bot_rate_source = rate.source;
  // value() falls back to its default only when the key is missing, so income counts as post-2024
  // unless the request says otherwise.
  row.is_post_2024_income = request.value("is_post_2024_income", true);
  row.fees_native = request.value("fees_native", 0.0);
  row.fees_currency = text_of(request, "fees_currency");
  row.reference_no = text_of(request, "reference_no");
  row.notes = text_of(request, "notes");
  return row;
}

FxTransfer existing_row(Session& session, std::int64_t transfer_id) {
  auto row = find_row<FxTransfer>(session, transfer_id);
  // The dereference below depends on refuse() not returning.
  if (!row) refuse(404, NOT_FOUND, "transfer_not_found");
  return *row;
}

// True for a key set to null as well. This lets a patch clear a field with null and leave it alone
// by omitting it.
bool named(const Json& request, const char* key) { return request.contains(key); }

// Principal-within-pool: passes, or with the acknowledgement stamps `notes`, or refuses.
void settle_pool(FxTransfer& row, const PoolTotals& totals, bool acknowledged, const std::string& stamp_date) {
  // No warning means that the principal fits the pool, and the notes then stay as they were.
  auto warning = principal_over_pool(totals, row.principal_thb);
  if (!warning) return;
  if (!acknowledged) refuse(422, *warning, "principal_over_pool");
  row.notes = with_over_pool_stamp(row.notes, stamp_date, *warning);
}

}  // namespace

Json transfer_json(const FxTransfer& row) { return row_json(row); }

FxTransfer create_outbound(App& app, Session& session, const Json& request) {
  // Fetched before the write unit starts, so a slow rate lookup does not hold up the ledger's
  // writes.
  OfficialRate rate = official_rate(app, session, request.at("to_currency").get<std::string>(),
                                    date_of(request, "event_date"));
  FxTransfer row = new_row(request, "outbound", rate);
  row.from_currency = "THB";
  row.from_amount = request.at("from_amount_thb").get<double>();
  row.to_currency = request.at("to_currency").get<std::string>();
  row.to_amount = request.at("to_amount_native").get<double>();
  // Foreign units per baht here: 35,000 THB sent for 1,000 USD gives about 0.0286. Inbound rows
  // divide the same two fields but hold baht per foreign unit, so the rates of the two kinds are
  // not comparable as they stand.
  row.effective_rate = row.to_amount / row.from_amount;
  row.cost_thb_basis = row.from_amount;
  return write_unit(app, session, [&](const LedgerFigures&, std::vector<std::int64_t>& touched) {
    insert_row(session, row, app.clock());
    // Comes after the insert because a new row has no id of its own before it.
    touched.push_back(row.id);
    return row;
  });
}

FxTransfer create_inbound(App& app, Session& session, const Json& request) {
  std::string currency = request.at("from_currency").get<std::string>();
  OfficialRate rate = official_rate(app, session, currency, date_of(request, "event_date"));
  FxTransfer row = new_row(request, "inbound", rate);
  row.from_currency = currency;
  row.from_amount = request.at("from_amount_native").get<double>();
  row.to_currency = "THB";
  // An amount given by the user wins over the official rate, which is still stored beside it.
  // Without one, 1,000 units at a rate of 35.2 become 35,200 THB; with neither amount nor rate
  // there is nothing to compute from, so the request is refused.
  if (auto given = number_of(request, "to_amount_thb")) {
    row.to_amount = *given;
  } else if (rate.rate) {
    row.to_amount = row.from_amount * *rate.rate;
  } else {
    refuse(422, "ไม่มี BOT mid rate ของวันที่นี้ — ใส่ยอด THB เองด้วย", "bot_rate_missing");
  }
  row.principal_thb = request.value("principal_thb", 0.0);
  row.capital_gain_thb = request.value("capital_gain_thb", 0.0);
  row.dividend_thb = request.value("dividend_thb", 0.0);
  row.effective_rate = row.to_amount / row.from_amount;
  // Needs the final to_amount, so it follows the choice above. Running before the write unit, it
  // turns down a bad split without entering one.
  check_split({row.principal_thb, row.capital_gain_thb, row.dividend_thb}, row.to_amount);

  return write_unit(app, session, [&](const LedgerFigures& figures, std::vector<std::int64_t>& touched) {
    // Read inside the write unit and before the insert, so the totals describe the ledger without
    // this row. Both the principal check and the realised gain use this one set of figures.
    PoolTotals totals = figures.pool_totals();
    // Stamps an over-pool note with the transfer's own date, whereas a later patch stamps it with
    // the current day.
    settle_pool(row, totals, request.value("ack_principal_over_pool", false), iso_date(row.event_date));
    row.realised_gain_thb = gain_beyond_cost(totals, row.to_amount);
    insert_row(session, row, app.clock());
    touched.push_back(row.id);
    return row;
  });
}

Json preview_inbound(App& app, Session& session, const Json& request) {
  std::string currency = request.at("from_currency").get<std::string>();
  double requested = request.at("from_amount_native").get<double>();
  auto given = number_of(request, "to_amount_thb");
  // An event_date of null counts as missing, which keeps date_of() from being called on it.
  bool dated = named(request, "event_date") && !request.at("event_date").is_null();
  // Reported as an answer with an "error" member, not through refuse() as in the create calls.
  if (!given && !dated) return Json{{"error", "to_amount_thb หรือ event_date จำเป็นต้องส่ง อย่างใดอย่างหนึ่ง"}};

  // Stays empty when the user gave the baht amount, so the answer then shows bot_used as null.
  std::optional<double> bot_used;
  if (!given) {
    bot_used = official_rate(app, session, currency, date_of(request, "event_date")).rate;
    // Without a rate there is no amount to test against the pools. The answer carries
    // bot_unavailable and zero figures, and the ledger is not read.
    if (!bot_used) {
      return Json{{"from_currency", currency},
                  {"requested_native", requested},
                  {"to_amount_thb_input", nullptr},
                  {"bot_unavailable", true},
                  {"is_sufficient", true},
                  {"fifo_baseline_principal_thb", 0},
                  {"fifo_baseline_capital_gain_thb", 0},
                  {"declared_thb_preview", 0},
                  {"realised_gain_thb_preview", 0},
                  {"cost_thb_basis_consumed", 0},
                  {"total_outbound_thb", 0},
                  {"total_inbound_thb_prior", 0},
                  {"principal_returned_thb_prior", 0},
                  {"net_capital_abroad_thb", 0},
                  {"cost_remaining_thb", 0},
                  {"pool_available_native", requested},
                  {"consumption_detail", Json::array()}};
    }
  }
  // bot_used holds a value whenever `given` does not, since the branch above returned otherwise.
  double amount = given ? *given : requested * *bot_used;
  PoolTotals totals =
      app.service<LedgerState>().read(session, [&](const LedgerFigures& figures) { return figures.pool_totals(currency); });
  FifoBaseline baseline = fifo_baseline(totals, amount);
  double declared = gain_beyond_cost(totals, amount);
  // Rounds at output only; the baseline and the gain are worked out from the unrounded amount.
  auto money = [](double value) { return round_to(value, 2); };
  // Differences are held at zero: with 100,000 THB sent and 120,000 returned, the net capital
  // abroad is 0, not -20,000. The consumed cost is what is left of the amount after the declared
  // gain, so 50,000 with 10,000 declared gives 40,000. A given amount is echoed as sent, without
  // rounding.
  return Json{{"from_currency", currency},
              {"requested_native", requested},
              {"to_amount_thb_input", given ? *given : money(amount)},
              {"bot_used", bot_used ? Json(*bot_used) : Json(nullptr)},
              {"total_outbound_thb", money(totals.outbound_thb)},
              {"principal_returned_thb_prior", money(totals.principal_returned_thb)},
              {"net_capital_abroad_thb", money(std::max(0.0, totals.outbound_thb - totals.principal_returned_thb))},
              {"fifo_baseline_principal_thb", money(baseline.principal_thb)},
              {"fifo_baseline_capital_gain_thb", money(baseline.capital_gain_thb)},
              {"total_inbound_thb_prior", money(totals.inbound_thb)},
              {"cost_remaining_thb", money(std::max(0.0, totals.outbound_thb - totals.inbound_thb))},
              {"declared_thb_preview", money(declared)},
              {"realised_gain_thb_preview", money(declared)},
              {"cost_thb_basis_consumed", money(amount - declared)},
              {"pool_available_native", requested},
              {"is_sufficient", true},
              {"consumption_detail", Json::array()}};
}

FxTransfer patch_transfer(App& app, Session& session, std::int64_t transfer_id, const Json& request) {
  return write_unit(app, session, [&](const LedgerFigures& figures, std::vector<std::int64_t>& touched) {
    // Loaded inside the write unit, so the status test and the update work on the same state of
    // the row. Changes are made to this copy, and a refusal further down leaves the stored row as
    // it was.
    FxTransfer row = existing_row(session, transfer_id);
    if (row.status == "voided") refuse(409, "voided rows are not editable", "transfer_voided");
    bool inbound = row.event_type == "inbound";
    if (named(request, "reference_no")) row.reference_no = text_of(request, "reference_no");
    if (named(request, "notes")) row.notes = text_of(request, "notes");

    // Naming one part is enough to check the whole split again, because the three are judged
    // together against to_amount.
    if (named(request, "principal_thb") || named(request, "capital_gain_thb") || named(request, "dividend_thb")) {
      if (!inbound) refuse(409, "classification editable only on inbound rows", "classification_inbound_only");
      auto part = [&](const char* key, double stored) {
        // A part set to null becomes 0 and an omitted part keeps its stored value. With 60, 30 and
        // 10 stored on a 100 THB row, a patch of capital_gain_thb to 40 puts 60, 40 and 10 before
        // check_split(), a sum of 110 against 100.
        return named(request, key) ? number_of(request, key).value_or(0.0) : stored;
      };
      row.principal_thb = part("principal_thb", row.principal_thb);
      row.capital_gain_thb = part("capital_gain_thb", row.capital_gain_thb);
      row.dividend_thb = part("dividend_thb", row.dividend_thb);
      check_split({row.principal_thb, row.capital_gain_thb, row.dividend_thb}, row.to_amount);
      settle_pool(row, figures.pool_totals({}, row.id), request.value("ack_principal_over_pool", false),
                  iso_date(app.clock().today()));
      row.classification_source = "user_input";
    }

    if (named(request, "is_post_2024_income")) {
      if (!inbound) refuse(409, "is_post_2024_income editable only on inbound rows", "earned_date_inbound_only");
      const Json& flag = request.at("is_post_2024_income");
      // Must come before get<bool>(), which would throw a type error on null instead of giving
      // this refusal.
      if (flag.is_null()) refuse(422, "is_post_2024_income ห้ามเป็น null", "earned_date_null");
      row.is_post_2024_income = flag.get<bool>();
    }
    update_row(session, row, app.clock());
    touched.push_back(row.id);
    return row;
  });
}

FxTransfer void_transfer(App& app, Session& session, std::int64_t transfer_id, const Json& request) {
  return write_unit(app, session, [&](const LedgerFigures&, std::vector<std::int64_t>& touched) {
    FxTransfer row = existing_row(session, transfer_id);
    // Returns before anything is written and leaves `touched` empty, so a repeated void reports no
    // changed row.
    if (row.status == "voided") return row;  // voiding is once: the first reason and time stay
    row.status = "voided";
    // Cut to microseconds, the six fraction digits that the list's time stamp form carries.
    row.voided_at = std::chrono::floor<std::chrono::microseconds>(app.clock().now());
    row.voided_reason = text_of(request, "reason");
    update_row(session, row, app.clock());
    touched.push_back(row.id);
    return row;
  });
}

void delete_transfer(App& app, Session& session, std::int64_t transfer_id) {
  write_unit(app, session, [&](const LedgerFigures&, std::vector<std::int64_t>& touched) {
    FxTransfer row = existing_row(session, transfer_id);
    // Only an active inbound row with a taxable part is protected from deletion. Outbound rows,
    // voided rows and inbound rows made up of principal alone can be removed.
    bool taxable = row.capital_gain_thb + row.dividend_thb > 0;
    if (row.status == "active" && row.event_type == "inbound" && taxable) {
      refuse(409,
             "ลบถาวรไม่ได้: แถวนี้เป็น inbound ที่มียอด taxable (กำไร/ปันผล) · ใช้ปุ่มยกเลิก (void) แทน · "
             "ระบบจะคงแถวไว้แบบขีดฆ่าเพื่อ audit defensibility",
             "taxable_row_delete");
    }
    delete_row(session, row);
    // Reported although the row is gone: a listing drops a deleted row by its id, which
    // with_changes() expects paired with no row.
    touched.push_back(row.id);
    return row.id;
  });
}

}  // namespace nuvra::foreign
