// The income calendar's part in the portfolio summary: the trailing-year income behind its
// yields and income cards.
#include "analytics/calendar_income.h"
#include "analytics/calendar_lookups.h"

namespace nuvra {
namespace {

const ValuationSourceRegistration registration([](ValuationSources& sources) { sources.trailing_income = trailing_income; });

// The lookups' caches serve the payload's refresh thread: created before the payload cache,
// they are destroyed after it, once that thread has been joined.
const StartupTaskRegistration lookups_first(5, "income lookups", [](App& app) { app.service<IncomeLookups>(); });

}  // namespace
}  // namespace nuvra
