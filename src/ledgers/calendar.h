// Date arithmetic of the ledgers and leases: month steps, month counts and the monthly
// period a date falls in.
//
// Contract:
// - Dates travel as "YYYY-MM-DD", so the last date any ledger can hold is 9999-12-31. Every
//   step that would pass it answers nullopt, and feeds stop there instead of overflowing.
// - step_months keeps the day of the month, clamped to the target month's last day.
// - Three month counts, each for its own figure: anniversary_months (a month counts once
//   its day is reached), calendar_months (days ignored).
// - period_start_containing(d, anchor): the start of the monthly period on the anchor day
//   (clamped to each month's length) that contains d.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/dates.h"

namespace nuvra {

CivilDate last_ledger_date();  // 9999-12-31

std::optional<CivilDate> step_months(CivilDate day, std::int64_t months);
std::optional<CivilDate> step_days(CivilDate day, std::int64_t days);

// 12 × years + months from `from` to `to`, less one when to's day is before from's day.
std::int64_t anniversary_months(CivilDate from, CivilDate to);
// 12 × years + months from `from` to `to`, days ignored.
std::int64_t calendar_months(CivilDate from, CivilDate to);

// The anchor day `anchor_day` (1–31) in the month of `month_of`, clamped to its length.
CivilDate anchored_in_month(CivilDate month_of, int anchor_day);
CivilDate period_start_containing(CivilDate day, int anchor_day);

// The first ten characters of stored text as an ISO date.
std::optional<CivilDate> leading_iso_date(const std::string& text);

}  // namespace nuvra
