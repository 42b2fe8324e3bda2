// The side ledgers' figures in the portfolio summary: liabilities (net worth and debt
// payments), receivables and business streams (cash-flow income).
#include "ledgers/business_income.h"
#include "ledgers/liabilities.h"
#include "ledgers/receivables.h"
#include "valuation/sources.h"

namespace nuvra {
namespace {

std::vector<LiabilityFigures> liability_figures(App&, Session& session) {
  std::vector<LiabilityFigures> figures;
  for (const auto& row : list_liabilities(session)) figures.push_back({row.outstanding_thb, row.monthly_payment, row.is_active});
  return figures;
}

const ValuationSourceRegistration registration([](ValuationSources& sources) {
  sources.liabilities = liability_figures;
  sources.receivables_monthly_income = [](App&, Session& session) { return receivables_monthly_income(session); };
  sources.business_streams_monthly_income = [](App&, Session& session) {
    return business_streams_monthly_income(session);
  };
});

}  // namespace
}  // namespace nuvra
