#include "valuation/list_text.h"

namespace nuvra {
namespace {

const SharedText& piece_open() {
  static const SharedText piece = std::make_shared<const std::string>("[");
  return piece;
}
const SharedText& piece_comma() {
  static const SharedText piece = std::make_shared<const std::string>(",");
  return piece;
}
const SharedText& piece_close() {
  static const SharedText piece = std::make_shared<const std::string>("]");
  return piece;
}

// A new view's bytes, before it is written (a priced fund's are about this long).
constexpr std::size_t VIEW_BYTES_GUESS = 1600;

}  // namespace

std::vector<SharedText> ListText::pieces() const {
  std::vector<SharedText> out;
  out.reserve(2 * chunks.size() + 1);
  out.push_back(piece_open());
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    if (k > 0) out.push_back(piece_comma());
    out.push_back(chunks[k]);
  }
  out.push_back(piece_close());
  return out;
}

std::string ListText::bytes() const {
  std::string text;
  for (const auto& piece : pieces()) text += *piece;
  return text;
}

std::string ListText::view_bytes(std::size_t i) const {
  const Place& place = places.at(i);
  return chunks.at(place.chunk)->substr(place.offset, place.length);
}

ListText write_list_text(const HoldingViewList& views, const ListText* old,
                         const std::vector<std::optional<ListText::Place>>& reuse) {
  ListText text;
  text.places.resize(views.size());
  std::vector<std::size_t> old_counts;  // how many views each old chunk holds
  if (old) {
    old_counts.assign(old->chunks.size(), 0);
    for (const auto& place : old->places) ++old_counts[place.chunk];
  }
  auto kept = [&](std::size_t i) -> const ListText::Place* {
    return old && i < reuse.size() && reuse[i] ? &*reuse[i] : nullptr;
  };
  for (std::size_t begin = 0; begin < views.size();) {
    // One chunk: the kept views of one old chunk with the new views among and after them;
    // new views before any kept one (and every view of a full write) CHUNK_VIEWS at a time.
    std::size_t end = begin;
    std::optional<std::size_t> from;
    bool all_kept = true;
    std::size_t estimate = 0;
    for (; end < views.size(); ++end) {
      const ListText::Place* place = kept(end);
      if (place) {
        if (from && *from != place->chunk) break;
        from = place->chunk;
      } else if (!from && end - begin == ListText::CHUNK_VIEWS) {
        break;
      }
      all_kept = all_kept && place;
      estimate += (place ? place->length : VIEW_BYTES_GUESS) + 1;
    }
    std::size_t chunk = text.chunks.size();
    if (all_kept && from && end - begin == old_counts[*from]) {
      // The old chunk's views, all of them and in their order: its bytes as they are.
      text.chunks.push_back(old->chunks[*from]);
      for (std::size_t i = begin; i < end; ++i) text.places[i] = {chunk, reuse[i]->offset, reuse[i]->length};
    } else {
      std::string bytes;
      bytes.reserve(estimate);
      for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) bytes += ',';
        std::size_t start = bytes.size();
        if (const ListText::Place* place = kept(i)) {
          bytes.append(*old->chunks[place->chunk], place->offset, place->length);
        } else {
          append_view_json(bytes, views[i]);
        }
        text.places[i] = {chunk, start, bytes.size() - start};
      }
      text.chunks.push_back(std::make_shared<const std::string>(std::move(bytes)));
    }
    begin = end;
  }
  return text;
}

}  // namespace nuvra
