// The property ledgers' figures in the holding views and the summary: each property's
// lease dates, rent-period block and net rent (from three bulk queries, never one per
// holding), the custom assets and the expenses.
#include "property/expenses.h"
#include "property/leases.h"
#include "valuation/sources.h"

namespace nuvra {
namespace {

// Runs the three queries once and then only looks ids up in the resulting maps. Every requested id
// gets an entry, with or without a lease, and a repeated id just fills the same entry again.
std::map<std::int64_t, PropertyFigures> property_figures(App&, Session& session, const std::vector<std::int64_t>& ids,
                                                         CivilDate today) {
  auto leases = active_leases(session, today);
  auto paid = paid_through_by_contract(session);
  auto expenses = expenses_by_holding(session);
  // A named empty list lets both arms of the conditional below be lvalues, so `linked` refers to a
  // list instead of copying one.
  static const std::vector<Expense> none;
  Holding property;
  property.asset_type = "real_estate";  // the views ask only for real-estate holdings
  std::map<std::int64_t, PropertyFigures> figures;
  for (std::int64_t id : ids) {
    PropertyFigures& entry = figures[id];
    auto lease_found = leases.find(id);
    std::optional<LeaseContract> lease;
    if (lease_found != leases.end()) lease = lease_found->second;
    auto linked_found = expenses.find(id);
    const auto& linked = linked_found == expenses.end() ? none : linked_found->second;
    // Computed before the lease check, so a property without a lease still gets its figure; no
    // result becomes 0.0.
    entry.rent_monthly_net = compute_rent_net(property, linked, lease).value_or(0.0);
    // Without an active lease the dates, the rent period and the active rent keep the defaults of
    // PropertyFigures.
    if (!lease) continue;
    // Payments are keyed by contract id, not by holding id, so those of an earlier contract do not
    // count for this one.
    auto paid_found = paid.find(lease->id);
    auto paid_through = paid_found == paid.end() ? std::nullopt : std::optional(paid_found->second);
    entry.lease_start_date = iso_date(lease->start_date);
    if (lease->end_date) entry.lease_end_date = iso_date(*lease->end_date);
    entry.rent_period = rent_period_block(property, lease, paid_through, today);
    entry.active_rent_monthly = lease->rent_monthly;
  }
  return figures;
}

// Inactive assets are passed on too, with their flag, and absent custom fields become a JSON null.
std::vector<CustomAssetFigures> custom_asset_figures(App&, Session& session) {
  std::vector<CustomAssetFigures> figures;
  for (const auto& asset : select_rows<CustomAsset>(session, "ORDER BY id")) {
    figures.push_back({asset.ext_id, asset.value_thb, asset.income_monthly, asset.include_in_networth, asset.is_active,
                       asset.custom_fields.value_or(Json(nullptr))});
  }
  return figures;
}

// A null direction is read as "outflow", the same value a new Expense row starts with.
std::vector<ExpenseFigures> expense_figures(App&, Session& session) {
  std::vector<ExpenseFigures> figures;
  for (const auto& expense : select_rows<Expense>(session, "ORDER BY id")) {
    figures.push_back({expense.amount, expense.kind, expense.every_months, expense.direction.value_or("outflow"),
                       expense.is_active, expense.linked_type, expense.linked_id});
  }
  return figures;
}

const ValuationSourceRegistration registration([](ValuationSources& sources) {
  sources.property_figures = property_figures;
  sources.custom_assets = custom_asset_figures;
  sources.expenses = expense_figures;
});

}  // namespace
}  // namespace nuvra
