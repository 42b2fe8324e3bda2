// The asset-event feed: every dated obligation outside the expenses, as calendar dots.
#include "ledgers/calendar.h"
#include "ledgers/liabilities.h"
#include "ledgers/receivables.h"
#include "ledgers/reminders.h"
#include "property/custom_assets.h"

namespace nuvra {
namespace {

constexpr int LOOKBACK_DAYS = 31;
constexpr int HORIZON_DAYS = 400;

// Both ends count as inside, so a window from 1 to 31 May keeps events on either of those days.
struct Window {
  CivilDate from;
  CivilDate to;
  bool contains(CivilDate day) const { return day >= from && day <= to; }
};

// A value that gives no text yields no date, so callers can skip an unusable entry without failing
// the whole feed.
std::optional<CivilDate> text_date(const Json& value) {
  auto text = json_text(value);
  return text ? leading_iso_date(*text) : std::nullopt;
}

// A reminder entry: an ISO date, or {date, every_months} whose date moves forward once.
std::optional<CivilDate> reminder_date(const Json& entry) {
  if (entry.is_string()) return text_date(entry);
  if (!entry.is_object()) return std::nullopt;
  const Json* date = json_member(entry, "date");
  auto day = date ? text_date(*date) : std::nullopt;
  const Json* every = json_member(entry, "every_months");
  // Only a positive whole number moves the date: 2025-01-15 with every_months 3 becomes
  // 2025-04-15, while 0, -1 or the text "3" leaves it at 2025-01-15.
  if (day && every && every->is_number_integer() && every->get<std::int64_t>() > 0) {
    day = step_months(*day, every->get<std::int64_t>());
  }
  return day;
}

void add_custom_asset_events(const CustomAsset& asset, const Window& window, Json& items) {
  // Custom asset dates come from free JSON, so they are held to the window here. The dot functions
  // are given the bounds as arguments instead, and add_dots does no filtering.
  auto add = [&](CivilDate day, const std::string& what) {
    if (window.contains(day)) items.push_back(Json{{"date", iso_date(day)}, {"label", "🔔 " + asset.name + " · " + what}});
  };
  // The column may be unset or hold something other than an object. An array would otherwise be
  // walked with its indexes as reminder names.
  if (asset.custom_reminders && asset.custom_reminders->is_object()) {
    for (const auto& [name, entry] : asset.custom_reminders->items()) {
      if (auto day = reminder_date(entry)) add(*day, name);
    }
  }
  if (!asset.custom_fields || !asset.custom_fields->is_object()) return;
  static const std::pair<const char*, const char*> DATE_FIELDS[] = {
      {"tax_expiry", "ภาษี/พ.ร.บ."}, {"warranty_expiry", "ประกันหมด"}, {"due_date", "ครบกำหนดชำระ"}};
  for (const auto& [field, what] : DATE_FIELDS) {
    const Json* value = json_member(*asset.custom_fields, field);
    if (auto day = value ? text_date(*value) : std::nullopt) add(*day, what);
  }
}

void add_dots(const std::vector<CalendarDot>& dots, Json& items) {
  for (const auto& dot : dots) items.push_back(Json{{"date", iso_date(dot.date)}, {"label", dot.label}});
}

}  // namespace

Json asset_events(Session& session, CivilDate today) {
  // If a step yields no date, the window starts at today or ends at the last ledger date, so the
  // feed still has usable bounds near the edge of the date range.
  Window window{step_days(today, -LOOKBACK_DAYS).value_or(today), step_days(today, HORIZON_DAYS).value_or(last_ledger_date())};
  Json items = Json::array();
  for (const auto& asset : select_rows<CustomAsset>(session, "WHERE is_active = 1 ORDER BY id")) {
    add_custom_asset_events(asset, window, items);
  }
  add_dots(liability_dots(session, window.from, today, window.to), items);
  add_dots(reminder_dots(session, window.from, window.to), items);
  add_dots(receivable_dots(session, window.from, window.to), items);
  return items;
}

}  // namespace nuvra
