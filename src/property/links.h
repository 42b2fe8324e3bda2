// Links from expenses and custom assets to a parent row: a real-estate holding
// ("holding") or another custom asset ("custom_asset"). A link is cleared, never the
// linking row, when its target goes.
//
// Contract: LinkLabels loads every holding's display name and every custom asset's name
// once, so labelling a list costs two queries; a link whose parent is gone, or of another
// kind, has no label (null).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "context/app.h"
#include "core/json.h"
#include "store/database.h"

namespace nuvra {

enum class LinkingTable { custom_asset, expense };

// Unlinks the rows of `table` linked to (linked_type, linked_id) and stamps their
// updated_at; returns how many changed. Does not commit.
int clear_links_to(App& app, Session& session, LinkingTable table, const std::string& linked_type,
                   std::int64_t linked_id);

class LinkLabels {
 public:
  explicit LinkLabels(Session& session);
  Json label(const std::optional<std::string>& linked_type, const std::optional<std::int64_t>& linked_id) const;

 private:
  std::map<std::int64_t, std::string> holdings_;
  std::map<std::int64_t, std::string> custom_assets_;
};

}  // namespace nuvra
