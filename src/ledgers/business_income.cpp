/*
 * Keeps income streams with their monthly entries and derives a run rate from the latest ones.
 * entries_of supplies the newest-first order that run_rate depends on, and both the JSON of a
 * stream and the monthly total are built from that pair. Entry writes do their lookup and change
 * inside session.write, hand back the owning stream, and call after_ledger_write once the
 * transaction is over.
 */
#include "ledgers/business_income.h"

#include "core/numbers.h"
#include "ledgers/ledger_rows.h"

namespace nuvra {
namespace {

constexpr std::size_t RUN_RATE_WINDOW = 3;

std::vector<BusinessIncomeEntry> entries_of(Session& session, std::int64_t business_id) {
  // The id settles ties between equal periods, so the run rate's window does not vary from read to
  // read.
  return select_rows<BusinessIncomeEntry>(session, "WHERE business_id = ? ORDER BY period DESC, id DESC", business_id);
}

double run_rate(const std::vector<BusinessIncomeEntry>& newest_first) {
  // The mean is over entries, not calendar months: 900 for June and 600 for March give 750, and
  // the months between do not count as zero. With fewer than three entries the divisor shrinks to
  // match.
  std::size_t window = std::min(newest_first.size(), RUN_RATE_WINDOW);
  if (window == 0) return 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < window; ++i) total += newest_first[i].amount;
  return total / static_cast<double>(window);
}

Json entry_json(const BusinessIncomeEntry& entry) {
  return Json{{"id", entry.id},
              {"business_id", entry.business_id},
              {"period", row_columns::to_json(entry.period)},
              {"amount", entry.amount},
              {"notes", row_columns::to_json(entry.notes)}};
}

BusinessIncomeEntry require_entry(Session& session, std::int64_t entry_id) {
  return require_ledger_row<BusinessIncomeEntry>(session, entry_id);
}

BusinessIncome owning_stream(Session& session, std::int64_t business_id) {
  return require_ledger_row<BusinessIncome>(session, business_id);
}

}  // namespace

Json business_json(Session& session, const BusinessIncome& row) {
  auto entries = entries_of(session, row.id);
  Json items = Json::array();
  for (const auto& entry : entries) items.push_back(entry_json(entry));
  Json json = Json::object();
  json["id"] = row.id;
  json["name"] = row.name;
  json["category"] = row_columns::to_json(row.category);
  json["notes"] = row_columns::to_json(row.notes);
  json["is_active"] = row.is_active;
  // Rounded for display only; the monthly total adds the unrounded rates. Amounts 100, 100 and 101
  // show as 100.33.
  json["run_rate_monthly"] = round_to(run_rate(entries), 2);
  json["run_rate_window"] = std::min(entries.size(), RUN_RATE_WINDOW);
  json["entry_count"] = entries.size();
  json["entries"] = std::move(items);
  return json;
}

std::vector<BusinessIncome> list_business_streams(Session& session) {
  return select_rows<BusinessIncome>(session, "ORDER BY id");
}

BusinessIncome create_business_stream(App& app, Session& session, const Json& request) {
  return create_ledger_row<BusinessIncome>(app, session, request, Invalidate::yes);
}

BusinessIncome update_business_stream(App& app, Session& session, std::int64_t id, const Json& request) {
  return update_ledger_row<BusinessIncome>(app, session, id, request, Invalidate::yes);
}

void delete_business_stream(App& app, Session& session, std::int64_t id) {
  delete_ledger_row<BusinessIncome>(app, session, id, Invalidate::yes);
}

BusinessIncome upsert_business_entry(App& app, Session& session, std::int64_t business_id, const Json& request) {
  auto period = parse_iso_date(json_text(request.at("period")).value_or(""));
  // The next line dereferences period, so refuse must not return. Checking here also keeps a bad
  // date from opening a transaction.
  if (!period) refuse(400, "invalid period", "invalid_period");
  // Lookup and storage both use this folded date, so 2024-03-02 and 2024-03-17 meet in the one
  // entry for 2024-03-01.
  CivilDate month{period->year(), period->month(), date::day{1}};
  const Json* notes = json_member(request, "notes");
  // Finding and writing the entry share a transaction; apart, two posts for the same month could
  // both find nothing and both insert.
  BusinessIncome stream = session.write([&] {
    BusinessIncome owner = owning_stream(session, business_id);
    auto entry = select_one<BusinessIncomeEntry>(session, "WHERE business_id = ? AND period = ?", business_id, month);
    // Starting from the stored row keeps its id, so the update lands on that row; otherwise a
    // blank row is filled and inserted.
    BusinessIncomeEntry row = entry.value_or(BusinessIncomeEntry{});
    row.business_id = business_id;
    row.period = month;
    row.amount = json_number(request.at("amount")).value_or(0.0);
    row.notes = notes ? json_text(*notes) : std::nullopt;
    if (entry) {
      update_row(session, row, app.clock());
    } else {
      insert_row(session, row, app.clock());
    }
    return owner;
  });
  // This comes after the write has finished. Dropped earlier, the caches could be refilled from
  // the old figures by a reader in between.
  after_ledger_write(app, Invalidate::yes);
  return stream;
}

BusinessIncome update_business_entry(App& app, Session& session, std::int64_t entry_id, const Json& request) {
  BusinessIncome stream = session.write([&] {
    BusinessIncomeEntry entry = require_entry(session, entry_id);
    apply_json(entry, request);
    update_row(session, entry, app.clock());
    // The owner is looked up after the request is applied, so it follows the business_id the row
    // now holds.
    return owning_stream(session, entry.business_id);
  });
  after_ledger_write(app, Invalidate::yes);
  return stream;
}

BusinessIncome delete_business_entry(App& app, Session& session, std::int64_t entry_id) {
  BusinessIncome stream = session.write([&] {
    BusinessIncomeEntry entry = require_entry(session, entry_id);
    delete_row(session, entry);
    // entry is a copy in memory, so its business_id can still be read once the row is gone.
    return owning_stream(session, entry.business_id);
  });
  after_ledger_write(app, Invalidate::yes);
  return stream;
}

double business_streams_monthly_income(Session& session) {
  double total = 0.0;
  // Inactive streams add nothing here, though list_business_streams still returns them.
  for (const auto& stream : select_rows<BusinessIncome>(session, "WHERE is_active = 1 ORDER BY id")) {
    total += run_rate(entries_of(session, stream.id));
  }
  return total;
}

}  // namespace nuvra
