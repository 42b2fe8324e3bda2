// Deleting a holding: the rows other subsystems hang on it go in the same write unit.
//
// Contract:
// - A subsystem whose rows point at a holding registers one hook, once, at static
//   initialisation, with a HoldingDeletedRegistration beside its tables. Hooks run in
//   ascending `order`; two hooks with one order are refused when the hooks are first read
//   (std::logic_error).
// - delete_holding calls on_holding_deleted inside its write unit, after it has found the
//   holding and before the holding's own row goes; a hook that throws rolls the whole
//   delete back, rows of earlier hooks included.
// - A hook only changes the database through the session it is given. Work that a rollback
//   cannot undo (files, network) does not belong in a hook.
// - A holding's snapshots are history and stay; no hook removes them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "context/app.h"
#include "store/database.h"

namespace nuvra {

struct HoldingDeletedHook {
  int order = 0;
  std::string owner;  // the rows it looks after, for diagnostics: "trades", "leases", ...
  std::function<void(App&, Session&, std::int64_t holding_id)> run;
};

class HoldingDeletedRegistration {
 public:
  explicit HoldingDeletedRegistration(HoldingDeletedHook hook);
};

// Every registered hook, in the order they run.
const std::vector<HoldingDeletedHook>& holding_deleted_hooks();

// Runs every hook for `holding_id`; does not commit.
void on_holding_deleted(App& app, Session& session, std::int64_t holding_id);

}  // namespace nuvra
