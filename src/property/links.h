// Links from expenses and custom assets to the thing they belong to (linked_type,
// linked_id: a holding, a custom asset). A link is cleared, never the linking row, when
// its target goes.
#pragma once

#include <cstdint>
#include <string>

#include "context/app.h"
#include "store/database.h"

namespace nuvra {

enum class LinkingTable { custom_asset, expense };

// Unlinks the rows of `table` linked to (linked_type, linked_id) and stamps their
// updated_at; returns how many changed. Does not commit.
int clear_links_to(App& app, Session& session, LinkingTable table, const std::string& linked_type,
                   std::int64_t linked_id);

}  // namespace nuvra
