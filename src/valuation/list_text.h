// ListText: the holding views' JSON list as chunks of consecutive views, sent one after
// another between the list's brackets with a comma between chunks.
//
// Contract:
// - pieces() joined is "[" + the views' JSON joined by "," + "]": the bytes of one string
//   written in one go, whatever the chunking.
// - A new list written from an old one with some views' bytes kept shares every old chunk
//   whose views all stand unchanged and together in the new list, so a write to one holding
//   copies that holding's chunk (CHUNK_VIEWS views, give or take the writes since) and
//   never the whole list. Chunks only change on a full write, which cuts every
//   CHUNK_VIEWS views.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "valuation/holding_view_list.h"

namespace nuvra {

using SharedText = std::shared_ptr<const std::string>;

struct ListText {
  static constexpr std::size_t CHUNK_VIEWS = 64;

  struct Place {
    std::size_t chunk = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  std::vector<SharedText> chunks;
  std::vector<Place> places;  // each view's bytes, in view order

  std::vector<SharedText> pieces() const;
  std::string bytes() const;  // the pieces as one string
  std::string view_bytes(std::size_t i) const;
};

// `reuse[i]`: where view i's bytes stand in `old`, when they are to be kept; every other
// view is serialised afresh. Without `old`, a full write.
ListText write_list_text(const HoldingViewList& views, const ListText* old,
                         const std::vector<std::optional<ListText::Place>>& reuse);

}  // namespace nuvra
