// What a deleted holding takes from the property ledgers: the links of custom assets and
// expenses to it are cleared (the rows stay), its lease contracts and their payments go.
// The orders keep links first, then the holding's trades (valuation, 30), then its leases.
#include "property/links.h"
#include "valuation/holding_lifecycle.h"

namespace nuvra {
namespace {

const HoldingDeletedRegistration custom_asset_links{
    {10, "custom-asset links", [](App& app, Session& session, std::int64_t holding_id) {
       clear_links_to(app, session, LinkingTable::custom_asset, "holding", holding_id);
     }}};

const HoldingDeletedRegistration expense_links{
    {20, "expense links", [](App& app, Session& session, std::int64_t holding_id) {
       clear_links_to(app, session, LinkingTable::expense, "holding", holding_id);
     }}};

const HoldingDeletedRegistration leases{
    {40, "leases", [](App&, Session& session, std::int64_t holding_id) {
       for (const char* sql : {"DELETE FROM lease_payment WHERE lease_contract_id IN "
                               "(SELECT id FROM lease_contract WHERE holding_id = ?)",
                               "DELETE FROM lease_contract WHERE holding_id = ?"}) {
         session.prepare(sql).bind(1, holding_id).run();
       }
     }}};

}  // namespace
}  // namespace nuvra
