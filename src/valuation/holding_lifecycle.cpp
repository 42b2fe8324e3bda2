/*
 * Gathers the hooks that static registrations push in, sorts and checks them once on the first
 * read, then runs that fixed list for each deleted holding.
 */
#include "valuation/holding_lifecycle.h"

#include <algorithm>
#include <stdexcept>

namespace nuvra {
namespace {

std::vector<HoldingDeletedHook>& registered() {
  // Function-local, so the vector exists before the first push whichever source file initialises
  // first.
  static std::vector<HoldingDeletedHook> hooks;
  return hooks;
}

std::vector<HoldingDeletedHook> checked_in_order() {
  std::vector<HoldingDeletedHook> hooks = registered();
  std::sort(hooks.begin(), hooks.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  for (std::size_t i = 1; i < hooks.size(); ++i) {
    if (hooks[i].order == hooks[i - 1].order) {
      throw std::logic_error("holding-deleted hooks " + hooks[i - 1].owner + " and " + hooks[i].owner +
                             " share order " + std::to_string(hooks[i].order));
    }
  }
  return hooks;
}

}  // namespace

HoldingDeletedRegistration::HoldingDeletedRegistration(HoldingDeletedHook hook) {
  registered().push_back(std::move(hook));
}

const std::vector<HoldingDeletedHook>& holding_deleted_hooks() {
  // Copied once: a hook registered after this first read never runs. If the check throws, the next
  // call checks again.
  static const std::vector<HoldingDeletedHook> hooks = checked_in_order();
  return hooks;
}

void on_holding_deleted(App& app, Session& session, std::int64_t holding_id) {
  for (const auto& hook : holding_deleted_hooks()) hook.run(app, session, holding_id);
}

}  // namespace nuvra
