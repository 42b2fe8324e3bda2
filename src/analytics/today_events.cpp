// The Today panel's nearest event, gathered from rent, receivables, reminders and income.
#include <algorithm>
#include <cstdint>
#include <string>

#include "analytics/alerts_rules.h"
#include "analytics/calendar_income.h"
#include "analytics/today_panel.h"
#include "core/logging.h"
#include "core/text.h"
#include "ledgers/receivables.h"
#include "ledgers/rows.h"

namespace nuvra {
namespace {

constexpr std::size_t NOTE_CHARS = 120;

// A negative days_until means the event is overdue; 0 means today.
struct Event {
  std::string type;
  CivilDate date;
  std::int64_t days_until = 0;
  std::string title;
  std::string detail;
};

struct Gathered {
  // Stays the first member, because nearest_event fills this struct by position.
  CivilDate today;
  std::vector<Event> events;

  // Keeps an event dated within the window (from `past` days back to the ahead limit).
  void add(std::string type, CivilDate date, std::string title, std::string detail, int past = TODAY_PAST_DAYS) {
    // Both ends count. With today 20 June, 21 May (-30) and 4 July (+14) are kept, while 20 May
    // and 5 July are dropped. `past` is a positive number of days, hence the negation.
    std::int64_t days = days_between(today, date);
    if (days < -past || days > TODAY_AHEAD_DAYS) return;
    events.push_back(Event{std::move(type), date, days, std::move(title), std::move(detail)});
  }
};

// A source that fails leaves its events out of this answer, whatever it had added.
template <class F>
void source(Gathered& gathered, const char* name, F&& gather) {
  std::size_t before = gathered.events.size();
  try {
    gather();
  } catch (const std::exception& error) {
    // Cuts the list back to its length before this source, so a failure halfway leaves no partial
    // set while earlier sources keep their events.
    gathered.events.resize(before);
    logger("analytics")->warn("today: {} skipped: {}", name, error.what());
  }
}

// A missing key, a value without text and an unreadable date all come back empty, and the callers
// then skip the row.
std::optional<CivilDate> date_member(const Json& object, const char* key) {
  auto text = member_text(object, key);
  return text ? parse_iso_date(*text) : std::nullopt;
}

void rent_events(Session& session, const HoldingViewList& views, Gathered& out) {
  auto blocks = alerts::rent_blocks_today(session, views, out.today);
  // Walks the views rather than the blocks, so events due on the same day keep the order of the
  // holdings. A holding without a block is passed over.
  for (const auto& view : views) {
    auto found = blocks.find(view.holding.id);
    if (found == blocks.end() || !found->second.is_object()) continue;
    const Json& block = found->second;
    auto due = date_member(block, "next_to_mark_due_date");
    if (!due) continue;  // a settled or not yet begun contract has no next period
    out.add("rent_due", *due, "ค่าเช่า " + view.holding.symbol,
            "งวด " + member_text(block, "next_to_mark_period_start").value_or("") + " ครบกำหนด " + iso_date(*due));
  }
}

void receivable_events(Session& session, Gathered& out) {
  // The order by id decides between receivables due on the same day, as the later sort is stable.
  for (const auto& row : select_rows<Receivable>(session, "WHERE is_active = 1 ORDER BY id")) {
    auto due = date_member(receivable_state(row, out.today), "next_to_mark_due_date");
    if (!due) continue;
    std::string from = row.source && !row.source->empty() ? *row.source : "?";
    out.add("receivable_due", *due, "รับเงิน " + row.name, "จาก " + from + " · ครบ " + iso_date(*due));
  }
}

void reminder_events(Session& session, Gathered& out) {
  for (const auto& row : select_rows<Reminder>(session, "WHERE is_active = 1 ORDER BY next_reminder_date, id")) {
    out.add("reminder", row.next_reminder_date, "📌 " + row.title, utf8_prefix(row.note.value_or(""), NOTE_CHARS));
  }
}

void income_events(App& app, Session& session, const HoldingViewList& views, Gathered& out) {
  Json calendar = income_calendar(app, session, views, rates_of_views(views), out.today, 1);
  for (const auto& event : calendar["events"]) {
    auto date = date_member(event, "date");
    auto amount = member_number(event, "amount_thb");
    // Exactly 1,000 baht is dropped and 1,000.01 kept. Writing the test as a negated "greater
    // than" also drops an amount that is not a number.
    if (!date || !amount || !(*amount > TODAY_INCOME_MIN_THB)) continue;
    std::string type = event.value("type", "");
    std::string symbol = event.value("symbol", "");
    // A null name is tested for by hand, since value() throws on a key of another type and that
    // would drop the whole income source.
    std::string name = event.contains("name") && event["name"].is_string() ? event["name"].get<std::string>() : "";
    // The 0 replaces the usual 30 days back: income dated before today is not an overdue task.
    out.add("income_" + type, *date, "💰 " + symbol + " " + type, "~฿" + alerts::whole_baht(*amount) + " · " + name, 0);
  }
}

}  // namespace

// The order of these calls is part of the result, as it settles ties between sources. Each call
// has its own guard, so one failure does not stop the next.
Json nearest_event(App& app, Session& session, const HoldingViewList& views, CivilDate today) {
  Gathered gathered{today, {}};
  source(gathered, "rent", [&] { rent_events(session, views, gathered); });
  source(gathered, "receivables", [&] { receivable_events(session, gathered); });
  source(gathered, "reminders", [&] { reminder_events(session, gathered); });
  source(gathered, "income", [&] { income_events(app, session, views, gathered); });
  // Sources were gathered in their order, so the stable sort breaks ties by source.
  auto& events = gathered.events;
  // Days of 1, -10, 0 and -2 sort as -2, -10, 0, 1: anything overdue precedes even today's events,
  // and within each group the smaller distance wins.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    bool a_overdue = a.days_until < 0, b_overdue = b.days_until < 0;
    if (a_overdue != b_overdue) return a_overdue;
    return std::abs(a.days_until) < std::abs(b.days_until);
  });
  // Converts to a JSON null, and keeps front() from being called on an empty list.
  if (events.empty()) return nullptr;
  const Event& first = events.front();
  return Json{{"type", first.type},
              {"date", iso_date(first.date)},
              {"days_until", first.days_until},
              {"title", first.title},
              {"detail", first.detail}};
}

}  // namespace nuvra
