// Side-business income streams and their monthly entries.
//
// Contract:
// - A stream in a response: id, name, category, notes, is_active, run_rate_monthly (mean
//   amount of the 3 entries with the latest periods, 2 decimals; 0 without entries),
//   run_rate_window (min(entries, 3)), entry_count, entries (newest period first).
// - Entries are one per stream and calendar month, stored on the month's first day.
//   Posting a month that has an entry overwrites its amount and notes (an absent note
//   clears the old one); the read-check-write runs in one BEGIN IMMEDIATE transaction.
// - Monthly business income = Σ run rates of the active streams. Every write drops the
//   holdings caches, since the summary's cash flow shows that figure.
#pragma once

#include <cstdint>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "ledgers/rows.h"

namespace nuvra {

Json business_json(Session& session, const BusinessIncome& row);
std::vector<BusinessIncome> list_business_streams(Session& session);
BusinessIncome create_business_stream(App& app, Session& session, const Json& request);
BusinessIncome update_business_stream(App& app, Session& session, std::int64_t id, const Json& request);
void delete_business_stream(App& app, Session& session, std::int64_t id);

// Each returns the stream the entry belongs (belonged) to.
BusinessIncome upsert_business_entry(App& app, Session& session, std::int64_t business_id, const Json& request);
BusinessIncome update_business_entry(App& app, Session& session, std::int64_t entry_id, const Json& request);
BusinessIncome delete_business_entry(App& app, Session& session, std::int64_t entry_id);

double business_streams_monthly_income(Session& session);

}  // namespace nuvra
