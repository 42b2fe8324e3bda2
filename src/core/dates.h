// Civil dates (a day without a time zone) and the text forms dates and time stamps travel in.
#pragma once

#include <date/date.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra {

using CivilDate = date::year_month_day;

struct LocalDateTime {
  CivilDate date;
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  std::chrono::minutes utc_offset{0};

  static LocalDateTime from_tm(const std::tm& parts, int microsecond, std::chrono::minutes utc_offset);
  static LocalDateTime from_utc(std::chrono::system_clock::time_point instant, std::chrono::minutes utc_offset);
};

std::string iso_date(CivilDate day);                           // 2026-05-21
// Strict YYYY-MM-DD that names a real calendar day in year 1 or later (2024-02-30 and
// 0000-01-01 are refused).
std::optional<CivilDate> parse_iso_date(std::string_view text);
CivilDate add_days(CivilDate day, int days);
// to − from in days (negative when `to` comes first).
std::int64_t days_between(CivilDate from, CivilDate to);
// Adding n months keeps the day of the month, clamped to the last day of the target month.
CivilDate add_months(CivilDate day, int months);

// Database time stamps: UTC without zone, microseconds: "2026-05-21 02:30:00.123456".
std::string db_timestamp(std::chrono::system_clock::time_point instant);
// ISO 8601 UTC with "T", no fraction when the microseconds are 0: "2026-05-21T02:30:00".
std::string iso_timestamp_utc(std::chrono::system_clock::time_point instant);
// ISO 8601 with the UTC offset: "2026-05-21T09:30:00+07:00".
std::string iso_timestamp_local(const LocalDateTime& local);
// Local stamp used in file names: "20260521-093000".
std::string file_stamp(const LocalDateTime& local);
// Reads "YYYY-MM-DD HH:MM:SS[.ffffff]" or with "T" (zone suffix ignored) as UTC.
std::optional<std::chrono::system_clock::time_point> parse_db_timestamp(std::string_view text);

}  // namespace nuvra
