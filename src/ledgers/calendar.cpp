/*
 * Does date arithmetic by turning dates into a running month index or day number, so that limits
 * are checked as plain integers before a date is built. The step functions answer only within
 * years 1 to 9999. The period functions clamp the anchor day afresh for each month.
 */
#include "ledgers/calendar.h"

namespace nuvra {
namespace {

std::int64_t month_index(CivilDate day) {
  // Months run on across years: December 2023 is 24287 and January 2024 is 24288.
  return static_cast<std::int64_t>(static_cast<int>(day.year())) * 12 + static_cast<unsigned>(day.month()) - 1;
}

constexpr std::int64_t MAX_MONTH_INDEX = 9999LL * 12 + 11;
constexpr std::int64_t MIN_MONTH_INDEX = 12;  // January of year 1

}  // namespace

CivilDate last_ledger_date() { return CivilDate{date::year{9999}, date::December, date::day{31}}; }

std::optional<CivilDate> step_months(CivilDate day, std::int64_t months) {
  std::int64_t target = month_index(day) + months;
  if (target > MAX_MONTH_INDEX || target < MIN_MONTH_INDEX) return std::nullopt;
  return add_months(day, static_cast<int>(months));
}

std::optional<CivilDate> step_days(CivilDate day, std::int64_t days) {
  auto serial = date::sys_days{day}.time_since_epoch().count();
  auto last = date::sys_days{last_ledger_date()}.time_since_epoch().count();
  auto first = date::sys_days{CivilDate{date::year{1}, date::January, date::day{1}}}.time_since_epoch().count();
  // Comparing days with the room left, instead of adding first, keeps a huge step from
  // overflowing.
  if (days > last - serial || days < first - serial) return std::nullopt;
  return CivilDate{date::sys_days{day} + date::days{days}};
}

std::int64_t anniversary_months(CivilDate from, CivilDate to) {
  std::int64_t months = month_index(to) - month_index(from);
  // From January 31 to February 29 the index differs by 1, but 29 is before 31, so the count is 0.
  if (to.day() < from.day()) --months;
  return months;
}

std::int64_t calendar_months(CivilDate from, CivilDate to) { return month_index(to) - month_index(from); }

CivilDate anchored_in_month(CivilDate month_of, int anchor_day) {
  auto last = date::year_month_day_last{month_of.year(), date::month_day_last{month_of.month()}}.day();
  auto wanted = date::day{static_cast<unsigned>(anchor_day)};
  return CivilDate{month_of.year(), month_of.month(), wanted > last ? last : wanted};
}

CivilDate period_start_containing(CivilDate day, int anchor_day) {
  CivilDate here = anchored_in_month(day, anchor_day);
  // With anchor 31, March 15 lies before March 31, so its period began on the last day of
  // February.
  if (day >= here) return here;
  auto previous = date::year_month{day.year(), day.month()} - date::months{1};
  return anchored_in_month(CivilDate{previous.year(), previous.month(), date::day{1}}, anchor_day);
}

std::optional<CivilDate> leading_iso_date(const std::string& text) {
  // Longer text is cut, so "2024-03-05T10:00" reads as 2024-03-05.
  if (text.size() < 10) return std::nullopt;
  return parse_iso_date(std::string_view(text).substr(0, 10));
}

}  // namespace nuvra
