// The backup folder and the files in it: names, listing, pruning and the name check.
//
// Contract:
// - A backup file is named "nuvra-backup-" + anything + one of BACKUP_EXTENSIONS; it
//   counts as encrypted when it ends in ".nbk.enc" or ".db.gz.enc".
// - The backup folder is the settings' backup_dir, or "backups" in the active data
//   folder when that is empty; the default folder is kept at mode 0700.
// - Retention in effect: backup_retention_days, read as whole days; missing, zero,
//   negative or unreadable counts as 30, and more than 365 as 365.
// - list_backups: regular files matching the pattern, newest modification first; a
//   missing folder lists nothing. prune_backups deletes those older than now − retention
//   (never `keep`), skipping any it cannot examine or delete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/private_files.h"
#include "context/app.h"
#include "core/dates.h"

namespace nuvra::backup {

inline const std::vector<std::string> BACKUP_EXTENSIONS = {".nbk.enc", ".nbk", ".db.gz.enc", ".db.gz"};
inline constexpr const char* BACKUP_PREFIX = "nuvra-backup-";

struct BackupFile {
  fs::path path;
  std::string filename;
  std::uint64_t size_bytes = 0;
  Instant modified;
  bool encrypted = false;
};

bool is_backup_name(const std::string& name);
bool is_encrypted_name(const std::string& name);

fs::path backup_folder(App& app);
int retention_days(App& app);

std::vector<BackupFile> list_backups(App& app, const fs::path& folder);
int prune_backups(App& app, const fs::path& folder, const fs::path& keep);

// A stored backup by name: HttpError 400 "invalid backup filename" for a name outside the
// pattern or with "/", "\" or "..", 404 "backup not found: {name}" when it is not a
// regular file in the backup folder (a link does not count).
fs::path stored_backup_path(App& app, const std::string& filename);

// Local time stamps for names: "2026-05-21_0930" and, with seconds, "2026-05-21_093000".
std::string minute_stamp(const LocalDateTime& local);
std::string second_stamp(const LocalDateTime& local);
// Local ISO 8601 time of an instant, without zone: "2026-05-21T09:30:00".
std::string local_iso(App& app, Instant instant);

}  // namespace nuvra::backup
