/*
 * A single function-local static holds the slots, so registrations in other files can fill it
 * during static initialisation in whatever order they run.
 */
#include "valuation/sources.h"

namespace nuvra {
namespace {

ValuationSources& mutable_sources() {
  static ValuationSources sources;
  return sources;
}

}  // namespace

const ValuationSources& valuation_sources() { return mutable_sources(); }

ValuationSourceRegistration::ValuationSourceRegistration(const std::function<void(ValuationSources&)>& fill) {
  fill(mutable_sources());
}

}  // namespace nuvra
