// The foreign investment ledger: baht sent to foreign platforms (outbound rows) and money
// brought back (inbound rows, the taxable event), each inbound row split by the user into
// principal, capital gain and dividend; and the two read views over it.
//
// Contract:
// - Bodies arrive validated (foreign/request_limits.h). Refusals go through refuse()
//   (foreign/refusals.h): 404 "transfer not found", 409 for rows that may not take a change,
//   422 for rule failures, with the Thai texts the screens show.
// - The Bank of Thailand rate of the event date is looked up before any transaction, so no
//   write lock ever waits on the network; no rate gives bot_rate null, "fallback_implied".
// - Create, patch, void and delete are each one BEGIN IMMEDIATE unit (the process's ledger
//   writers queue on one mutex first): the pool sums, the checks and the write see one
//   state, so two creates can never both spend one pool.
//   A refused request writes nothing.
// - Amounts, rates, dates, currencies and the platform never change after creation.
// - Pools and views count active rows only; voided rows stay listed.
// - The pool sums are kept in memory beside the table and the views' answers are kept
//   until the next write (foreign/ledger_state.h): neither a create nor a view sums the
//   whole ledger again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "foreign/rows.h"
#include "store/database.h"

namespace nuvra::foreign {

FxTransfer create_outbound(App& app, Session& session, const Json& request);
FxTransfer create_inbound(App& app, Session& session, const Json& request);
// The preview object of an inbound amount (writes no transfer).
Json preview_inbound(App& app, Session& session, const Json& request);
FxTransfer patch_transfer(App& app, Session& session, std::int64_t transfer_id, const Json& request);
FxTransfer void_transfer(App& app, Session& session, std::int64_t transfer_id, const Json& request);
void delete_transfer(App& app, Session& session, std::int64_t transfer_id);

// The read views, as the JSON bytes of the answer, kept until the ledger changes
// (foreign/ledger_state.h): net capital abroad and the per-currency totals; the
// declared-income figures of one calendar year (the current one when `year` is empty);
// the transfer list (foreign/transfer_list.h) as pieces sent one after another.
using SharedAnswer = std::shared_ptr<const std::string>;
SharedAnswer cost_recovery(App& app, Session& session);
SharedAnswer declared_summary(App& app, Session& session, std::optional<int> year);
std::vector<SharedAnswer> transfer_list(App& app, Session& session, std::optional<int> year, std::int64_t limit);

// A transfer as the API answers it: every column, in table order (the list writes the same
// form straight from the database: foreign/transfer_list.h).
Json transfer_json(const FxTransfer& row);

}  // namespace nuvra::foreign
