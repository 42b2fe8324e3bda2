// Fund distributions: records every past payment of a Thai mutual fund's official dividend
// history as a settled `dividend` transaction, so the holding's total return includes the
// cash it has already paid out.
//
// Contract:
// - backfill_holding: not a mutual fund or no project id -> `skipped` "not MF"; a failed
//   fetch (up to 200 rows) -> `error` "SEC fetch failed: {reason}", nothing written. A
//   holding with a class name keeps only rows of exactly that class. Each payment with a
//   readable date and a value above 0 is skipped when a `dividend` transaction exists on
//   that date (`skipped_dup`) or when the units held that day, replayed from the holding's
//   trades (buy and swap_in add, sell and swap_out subtract the absolute units, adjust adds
//   its signed units, never below 0), are 0 (`skipped_pre_buy`); otherwise it is inserted
//   with amount = units × value per unit. The fetch happens first; the checks and inserts
//   are one BEGIN IMMEDIATE unit, so two runs at once never insert one payment twice.
// - A run that added rows drops the holdings caches (after its commit).
// - backfill_all: every mutual-fund holding by id; a failure of one is reported in its
//   result and the run goes on; `total_added` sums `events_added`.
#pragma once

#include <cstdint>

#include "context/app.h"
#include "core/json.h"
#include "store/database.h"
#include "valuation/rows.h"

namespace nuvra {

Json backfill_holding(App& app, Session& session, const Holding& holding);
Json backfill_all(App& app, Session& session);
// The one holding's result; 404 holding_not_found when it does not exist.
Json backfill_holding_by_id(App& app, Session& session, std::int64_t holding_id);

}  // namespace nuvra
