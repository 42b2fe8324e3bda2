// Ids of new holdings. The table's integer key lets SQLite hand out the largest id + 1, so
// a holding created after the newest one was deleted took that id, and with it the
// deleted holding's snapshots (which are kept). A new id is instead above every id ever
// given to a holding, and above every holding id that snapshots and trades refer to.
//
// Contract: call inside the write transaction that inserts the holding; the id returned is
// recorded (table id_high_water, created on first use) in that transaction.
#pragma once

#include <cstdint>

#include "store/database.h"

namespace nuvra {

std::int64_t next_holding_id(Session& session);

}  // namespace nuvra
