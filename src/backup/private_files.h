// Files this subsystem writes hold the whole portfolio: they are created readable by the
// user only (0600), never through a link, and appear under their final name only when
// complete.
//
// Contract:
// - PrivateFile writes to "{destination}.XXXXXX.tmp" beside the destination (created with
//   O_EXCL|O_NOFOLLOW, mode 0600); commit() flushes it, renames it over the destination
//   and flushes the folder. Without commit() the temporary is removed when destroyed, so
//   a failed write leaves nothing behind and never clobbers the destination.
// - TempFile is a 0600 file with a unique name ("{prefix}XXXXXX{suffix}") in a folder
//   (the system's temporary folder by default), removed when destroyed.
// - Every read and write goes in chunks of CHUNK_SIZE bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace nuvra::backup {

namespace fs = std::filesystem;

inline constexpr std::size_t CHUNK_SIZE = 262144;

// Receives bytes in order (a file being written, a buffer, a cipher).
using ByteSink = std::function<void(const char* data, std::size_t size)>;

class PrivateFile {
 public:
  explicit PrivateFile(fs::path destination);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  void write(const char* data, std::size_t size);
  void write(std::string_view data) { write(data.data(), data.size()); }
  ByteSink sink() {
    return [this](const char* data, std::size_t size) { write(data, size); };
  }
  std::uint64_t size() const { return size_; }
  const fs::path& destination() const { return destination_; }
  // Moves the finished file into place; `modified` sets its modification time.
  void commit(std::optional<Instant> modified = std::nullopt);

 private:
  fs::path destination_;
  fs::path temporary_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

class TempFile {
 public:
  TempFile(const std::string& prefix, const std::string& suffix, std::optional<fs::path> folder = std::nullopt);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const fs::path& path() const { return path_; }
  void write(const char* data, std::size_t size);
  ByteSink sink() {
    return [this](const char* data, std::size_t size) { write(data, size); };
  }
  void close();  // flushes; further writes are refused

 private:
  fs::path path_;
  int fd_ = -1;
};

// A private working folder ("{parent}/{prefix}XXXXXX", mode 0700) removed with its content.
class TempFolder {
 public:
  TempFolder(const fs::path& parent, const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Feeds the file's bytes (from `offset`, at most `length` bytes) to `sink` in chunks.
// Throws std::runtime_error when the file cannot be read.
void read_in_chunks(const fs::path& path, const ByteSink& sink, std::uint64_t offset = 0,
                    std::optional<std::uint64_t> length = std::nullopt);
// The first `count` bytes of a file (fewer when it is shorter; empty when unreadable).
std::string read_prefix(const fs::path& path, std::size_t count);
// Creates the folder (and its parents) when missing; a folder created here gets mode 0700.
void ensure_private_folder(const fs::path& folder);

}  // namespace nuvra::backup
