/*
 * Converts between instants, calendar days and the text forms used for storage, display and file
 * names. Calendar arithmetic and validity checks rest on the date library. UTC text is produced by
 * way of LocalDateTime with a zero offset, so from_utc is the single place where an instant is
 * split into fields. Parsers return nullopt for text they refuse instead of throwing.
 */
#include "core/dates.h"

#include <cstdio>

#include "core/numbers.h"

namespace nuvra {

using namespace std::chrono;

LocalDateTime LocalDateTime::from_tm(const std::tm& parts, int microsecond, minutes utc_offset) {
  LocalDateTime local;
  // std::tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
  local.date = CivilDate{date::year{parts.tm_year + 1900}, date::month{static_cast<unsigned>(parts.tm_mon + 1)},
                         date::day{static_cast<unsigned>(parts.tm_mday)}};
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.microsecond = microsecond;
  local.utc_offset = utc_offset;
  return local;
}

// The offset is added before the split, so the date can change: 20:30 UTC with an offset of 420
// minutes becomes 03:30 on the next day. Rounding down, not towards zero, keeps the time of day
// non-negative for instants before 1970.
LocalDateTime LocalDateTime::from_utc(system_clock::time_point instant, minutes utc_offset) {
  auto shifted = date::floor<microseconds>(instant) + utc_offset;
  auto day_point = date::floor<date::days>(shifted);
  date::hh_mm_ss<microseconds> time{shifted - day_point};
  LocalDateTime local;
  local.date = CivilDate{day_point};
  local.hour = static_cast<int>(time.hours().count());
  local.minute = static_cast<int>(time.minutes().count());
  local.second = static_cast<int>(time.seconds().count());
  local.microsecond = static_cast<int>(time.subseconds().count());
  local.utc_offset = utc_offset;
  return local;
}

std::string iso_date(CivilDate day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buffer;
}

std::optional<CivilDate> parse_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = parse_integer(text.substr(0, 4));
  auto month = parse_integer(text.substr(5, 2));
  auto day = parse_integer(text.substr(8, 2));
  // Requiring four digits refuses signed years such as "+999", which an integer parser might
  // accept.
  for (char c : text.substr(0, 4)) if (c < '0' || c > '9') return std::nullopt;
  // Year 0 and earlier are not days anyone records, and ISO text cannot write them plainly.
  if (!year || *year < 1 || !month || !day || text[5] == '+' || text[8] == '+') return std::nullopt;
  CivilDate result{date::year{static_cast<int>(*year)}, date::month{static_cast<unsigned>(*month)},
                   date::day{static_cast<unsigned>(*day)}};
  // Refuses days the calendar lacks: 2023-02-29 fails here, 2024-02-29 passes.
  if (!result.ok()) return std::nullopt;
  return result;
}

// Signed: from 2024-02-28 to 2024-03-01 is 2, and the other way round is -2.
std::int64_t days_between(CivilDate from, CivilDate to) { return (date::sys_days{to} - date::sys_days{from}).count(); }

CivilDate add_days(CivilDate day, int days) {
  return CivilDate{date::sys_days{day} + date::days{days}};
}

// The day is cut to the target month's last one: 2024-01-31 plus 1 month is 2024-02-29. Taking the
// month away again gives 2024-01-29, so repeated steps should start from the original day.
CivilDate add_months(CivilDate day, int months) {
  auto target = date::year_month{day.year(), day.month()} + date::months{months};
  auto last = date::year_month_day_last{target.year(), date::month_day_last{target.month()}};
  auto wanted = day.day() > last.day() ? last.day() : day.day();
  return CivilDate{target.year(), target.month(), wanted};
}

namespace {

// The text carries no zone mark, so readers have to know that it is UTC.
std::string format_utc(system_clock::time_point instant, char separator, bool always_fraction) {
  auto local = LocalDateTime::from_utc(instant, minutes{0});
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%c%02d:%02d:%02d", iso_date(local.date).c_str(), separator, local.hour,
                local.minute, local.second);
  std::string text = buffer;
  if (always_fraction || local.microsecond != 0) {
    std::snprintf(buffer, sizeof buffer, ".%06d", local.microsecond);
    text += buffer;
  }
  return text;
}

}  // namespace

// Six fraction digits are written even when zero, so texts with four-digit years have equal length
// and sort in time order.
std::string db_timestamp(system_clock::time_point instant) { return format_utc(instant, ' ', true); }

std::string iso_timestamp_utc(system_clock::time_point instant) { return format_utc(instant, 'T', false); }

std::string iso_timestamp_local(const LocalDateTime& local) {
  char buffer[64];
  int offset = static_cast<int>(local.utc_offset.count());
  char sign = offset < 0 ? '-' : '+';
  // The sign is taken off first because division and remainder would both be negative: -210
  // minutes must print as "-03:30".
  offset = offset < 0 ? -offset : offset;
  std::snprintf(buffer, sizeof buffer, "%sT%02d:%02d:%02d%c%02d:%02d", iso_date(local.date).c_str(), local.hour,
                local.minute, local.second, sign, offset / 60, offset % 60);
  return buffer;
}

// Contains no colons, which some file systems refuse. It resolves to one second, so two calls
// within the same second give the same stamp.
std::string file_stamp(const LocalDateTime& local) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(local.date.year()),
                static_cast<unsigned>(local.date.month()), static_cast<unsigned>(local.date.day()), local.hour,
                local.minute, local.second);
  return buffer;
}

std::optional<system_clock::time_point> parse_db_timestamp(std::string_view text) {
  // 19 characters cover "YYYY-MM-DD HH:MM:SS", which makes the fixed positions read below valid.
  if (text.size() < 19) return std::nullopt;
  auto day = parse_iso_date(text.substr(0, 10));
  if (!day || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':') return std::nullopt;
  auto hour = parse_integer(text.substr(11, 2));
  auto minute = parse_integer(text.substr(14, 2));
  auto second = parse_integer(text.substr(17, 2));
  if (!hour || !minute || !second) return std::nullopt;
  long long micros = 0;
  if (text.size() > 20 && text[19] == '.') {
    std::size_t end = 20;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::string digits(text.substr(20, end - 20));
    // Pads or cuts the fraction to microseconds: ".5" becomes 500000, where unpadded it would read
    // as 5, and ".1234567" becomes 123456.
    digits.resize(6, '0');
    micros = parse_integer(digits.substr(0, 6)).value_or(0);
  }
  return date::sys_days{*day} + hours{*hour} + minutes{*minute} + seconds{*second} + microseconds{micros};
}

}  // namespace nuvra
