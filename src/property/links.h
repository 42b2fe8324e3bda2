// Links from expenses and custom assets to a parent row: a real-estate holding
// ("holding") or another custom asset ("custom_asset").
//
// Contract: LinkLabels loads every holding's display name and every custom asset's name
// once, so labelling a list costs two queries; a link whose parent is gone, or of another
// kind, has no label (null).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"
#include "store/database.h"

namespace nuvra {

class LinkLabels {
 public:
  explicit LinkLabels(Session& session);
  Json label(const std::optional<std::string>& linked_type, const std::optional<std::int64_t>& linked_id) const;

 private:
  std::map<std::int64_t, std::string> holdings_;
  std::map<std::int64_t, std::string> custom_assets_;
};

}  // namespace nuvra
