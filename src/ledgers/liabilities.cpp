/*
 * Stores debts through the shared ledger row helpers and turns active ones into calendar dots.
 * Each write asks for the caches to be dropped, because the summary shows debts. The dots are
 * worked out from the stored rows on each call and are never saved.
 */
#include "ledgers/liabilities.h"

#include "ledgers/calendar.h"
#include "ledgers/ledger_rows.h"

namespace nuvra {

Json liability_json(const Liability& row) {
  Json json = row_json(row);
  json.erase("created_at");
  json.erase("updated_at");
  return json;
}

std::vector<Liability> list_liabilities(Session& session) { return select_rows<Liability>(session, "ORDER BY id"); }

Liability create_liability(App& app, Session& session, const Json& request) {
  return create_ledger_row<Liability>(app, session, request, Invalidate::yes);
}

Liability update_liability(App& app, Session& session, std::int64_t id, const Json& request) {
  return update_ledger_row<Liability>(app, session, id, request, Invalidate::yes);
}

void delete_liability(App& app, Session& session, std::int64_t id) {
  delete_ledger_row<Liability>(app, session, id, Invalidate::yes);
}

std::vector<CalendarDot> liability_dots(Session& session, CivilDate from, CivilDate today, CivilDate horizon) {
  std::vector<CalendarDot> dots;
  for (const auto& row : select_rows<Liability>(session, "WHERE is_active = 1 ORDER BY id")) {
    // The payoff dot is tested against `from`, the instalments below against `today`, so a payoff
    // earlier this month can show while a past instalment does not.
    if (row.payoff_date && *row.payoff_date >= from && *row.payoff_date <= horizon) {
      dots.push_back({*row.payoff_date, "🏁 ปลดหนี้ " + row.name, 0.0});
    }
    if (!row.due_day || *row.due_day < 1 || *row.due_day > 31) continue;
    // Stepping from the 1st avoids days a month lacks. With due day 5 and today 20 March, offset 0
    // gives 5 March, which is dropped, and the first dot is 5 April.
    CivilDate month{today.year(), today.month(), date::day{1}};
    for (int offset = 0; offset < 12; ++offset) {
      auto first = step_months(month, offset);
      if (!first) break;
      CivilDate day = anchored_in_month(*first, static_cast<int>(*row.due_day));
      if (day >= today && day <= horizon) dots.push_back({day, "💳 ผ่อน " + row.name, row.monthly_payment.value_or(0.0)});
    }
  }
  return dots;
}

}  // namespace nuvra
