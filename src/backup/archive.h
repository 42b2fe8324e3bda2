// The backup archive: one ZIP file (deflate) holding, in this order, portfolio.db (a
// consistent copy of the active database, WAL included), app_settings.json (the base data
// folder's settings file, byte for byte) and every regular file under the active data
// folder's photos/ as "photos/{relative path}", in sorted path order. Missing items are
// left out; each member keeps its file's modification time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/private_files.h"
#include "context/app.h"

struct zip;

namespace nuvra::backup {

inline constexpr const char* DB_MEMBER = "portfolio.db";
inline constexpr const char* SETTINGS_MEMBER = "app_settings.json";
inline constexpr const char* PHOTOS_PREFIX = "photos/";

// Writes the archive of the active data to `zip_path` (a new file in a private folder,
// beside which the database copy is made first). Throws on failure.
void build_archive(App& app, const fs::path& zip_path);

// A consistent copy of the live database at `target` (SQLite's online backup, so WAL
// content is included and concurrent writers do not tear it), keeping the file's time.
// False when there is no active database file.
bool copy_live_database(App& app, const fs::path& target);

// Reading an archive: members by name, extracted in chunks with a running size budget.
class ArchiveReader {
 public:
  // Refuses (400, damaged) a file that is not a readable ZIP archive.
  explicit ArchiveReader(const fs::path& path);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  std::vector<std::string> names() const;
  bool has(const std::string& name) const;
  // Feeds the member's bytes to `sink`; every extraction draws on one budget of
  // MAX_PAYLOAD_BYTES for the whole archive (refused past it), and a damaged member
  // (CRC, stream) is refused as damaged.
  void extract(const std::string& name, const ByteSink& sink);
  std::string read(const std::string& name);

 private:
  ::zip* archive_ = nullptr;
  std::uint64_t extracted_ = 0;
};

}  // namespace nuvra::backup
