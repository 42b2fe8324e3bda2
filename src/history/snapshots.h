// Daily snapshots: the marked-to-market state of every holding and a roll-up of the whole
// portfolio, one set per date, the only history the program keeps. Written by the daily
// job and on request; read as the portfolio and per-holding series; filled with synthetic
// past dates by a development tool.
//
// Contract:
// - A write for a date deletes that date's holding and portfolio rows and adds the new set
//   in one transaction, so readers see either the old or the new set and writing a date
//   twice leaves the second write. Snapshots of deleted holdings stay.
// - Holding values come from the holding views (the views cache while it is fresh). A
//   holding without a price is stored with null price and market values and counts as 0.
// - Net external flow of a date: "deposit" transactions of that order date add their
//   amount, "withdraw" ones take away its absolute value; rows without an amount are left
//   out; no conversion to THB.
// - Every write calls invalidate_holdings_cache after its commit (the views' one-day moves
//   and the summary's daily change read the snapshots).
// - seed_synthetic_history takes 0..SYNTHETIC_MAX_DAYS days; when it would replace any
//   existing row it first takes a "pre-seed" safety copy of the database, and refuses
//   (changing nothing) when that copy fails. It opens its own sessions, because the copy
//   must not be taken while the caller holds one.
#pragma once

#include <cstdint>
#include <optional>

#include "context/app.h"
#include "core/dates.h"
#include "core/json.h"
#include "store/database.h"

namespace nuvra {

inline constexpr int SYNTHETIC_MAX_DAYS = 3650;

// {date, holdings, mv_thb, cost_thb, cash, bond, equity, gold, mf, real_estate, net_external_flow_thb}
Json write_snapshot(App& app, Session& session, std::optional<CivilDate> day = std::nullopt);
// Today's snapshot on a session of its own (the daily job).
Json backfill_today(App& app);
double net_external_flow(Session& session, CivilDate day);

// {"series": [...]}: portfolio snapshots, oldest first, between the dates (inclusive).
Json portfolio_history(Session& session, std::optional<CivilDate> start, std::optional<CivilDate> end);
// {"series": [...]}: one holding's snapshots, oldest first; an unknown id gives an empty list.
Json holding_history(Session& session, std::int64_t holding_id, std::optional<CivilDate> start = std::nullopt,
                     std::optional<CivilDate> end = std::nullopt);

// {seeded_days, end_date}: days + 1 synthetic dates ending today, drawn through app.random().
Json seed_synthetic_history(App& app, int days);

}  // namespace nuvra
