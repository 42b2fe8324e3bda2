// gzip streams for the database copies of the older backup kinds and of cloud sync.
//
// Contract: gzip output has no file name and a zero time field, so equal input gives
// equal bytes. gunzip accepts concatenated members, stops with a refusal (400) once the
// output passes `limit` bytes, and refuses a damaged or truncated stream (400); the
// caller's sink then holds a partial result that it must discard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "backup/private_files.h"

namespace nuvra::backup {

// Decompressed payloads above this size are refused before anything is changed.
inline constexpr std::uint64_t MAX_PAYLOAD_BYTES = 4ull << 30;

std::string gzip_file(const fs::path& source);
// Feeds the decompressed bytes of `compressed` (read by `feed`) to `sink`.
class Gunzip {
 public:
  Gunzip(ByteSink sink, std::uint64_t limit = MAX_PAYLOAD_BYTES);
  ~Gunzip();
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;
  void feed(const char* data, std::size_t size);
  void finish();  // refuses a stream that ended inside a member
  std::uint64_t written() const { return written_; }

 private:
  struct State;
  State* state_;
  ByteSink sink_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
};

std::uint64_t gunzip_file(const fs::path& source, const ByteSink& sink, std::uint64_t limit = MAX_PAYLOAD_BYTES);
std::uint64_t gunzip_bytes(std::string_view compressed, const ByteSink& sink, std::uint64_t limit = MAX_PAYLOAD_BYTES);

}  // namespace nuvra::backup
