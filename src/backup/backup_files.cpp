/*
 * Decides which files count as backups, where they live and how long they are kept, and formats
 * the time stamps for them. The folder and the retention come from the settings on each call, so a
 * change takes effect without a restart. Pruning works on the same listing that callers see and so
 * leaves files alone that do not match the name pattern. Names supplied from outside go through
 * stored_backup_path() before they become a path.
 */
#include "backup/backup_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "backup/refusal.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"
#include "settings/settings_service.h"

namespace nuvra::backup {

namespace {

constexpr int DEFAULT_RETENTION_DAYS = 30;

std::string two(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string day_part(const LocalDateTime& local) { return iso_date(local.date); }

// The file clock may count from a different epoch than the system clock, so the value is converted
// before it is compared with Instants.
Instant to_instant(fs::file_time_type time) {
  return std::chrono::time_point_cast<Instant::duration>(std::chrono::file_clock::to_sys(time));
}

}  // namespace

bool is_backup_name(const std::string& name) {
  if (!starts_with(name, BACKUP_PREFIX)) return false;
  return std::any_of(BACKUP_EXTENSIONS.begin(), BACKUP_EXTENSIONS.end(),
                     [&](const std::string& extension) { return ends_with(name, extension); });
}

bool is_encrypted_name(const std::string& name) { return ends_with(name, ".nbk.enc") || ends_with(name, ".db.gz.enc"); }

fs::path backup_folder(App& app) {
  Json settings_view = app.settings().get();
  // `chosen` points into settings_view, which therefore has to stay in scope while it is used. A
  // value of blanks only counts as empty.
  const Json* chosen = json_member(settings_view, "backup_dir");
  if (chosen && chosen->is_string() && !trim(chosen->get<std::string>()).empty()) {
    return expand_home(trim(chosen->get<std::string>()));
  }
  return app.current_data_dir() / "backups";
}

int retention_days(App& app) {
  Json settings_view = app.settings().get();
  const Json* value = json_member(settings_view, "backup_retention_days");
  if (!value || value->is_null()) return DEFAULT_RETENTION_DAYS;
  auto days = whole_days_value(*value);
  if (!days || *days <= 0) return DEFAULT_RETENTION_DAYS;
  // The cap is applied before narrowing to int, so a huge setting cannot overflow: 400 gives 365,
  // while 0 and -5 have already returned 30.
  return static_cast<int>(std::min<long long>(*days, 365));
}

std::vector<BackupFile> list_backups(App& /*app*/, const fs::path& folder) {
  std::vector<BackupFile> files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return files;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (!is_backup_name(name)) continue;
    std::error_code status_error;
    if (!entry->is_regular_file(status_error) || entry->is_symlink(status_error)) continue;
    BackupFile file;
    file.path = entry->path();
    file.filename = name;
    file.size_bytes = entry->file_size(status_error);
    if (status_error) continue;
    auto modified = entry->last_write_time(status_error);
    if (status_error) continue;
    file.modified = to_instant(modified);
    file.encrypted = is_encrypted_name(name);
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
    // Equal times fall back to the name in descending order, so "..._0930.nbk" is listed before
    // "..._0900.nbk" and the order is stable between calls.
    return a.modified != b.modified ? a.modified > b.modified : a.filename > b.filename;
  });
  return files;
}

int prune_backups(App& app, const fs::path& folder, const fs::path& keep) {
  Instant cutoff = app.clock().now() - std::chrono::hours(24) * retention_days(app);
  int pruned = 0;
  for (const BackupFile& file : list_backups(app, folder)) {
    // With 30 days kept and now at May 31 12:00 UTC, the cutoff is May 1 12:00 UTC, and a file of
    // exactly that time stays. `keep` is compared as a path, not by file identity, so it must be
    // spelled as folder / name.
    if (file.modified >= cutoff || file.path == keep) continue;
    std::error_code error;
    // A file that has already gone returns false without an error, and is neither counted nor
    // logged.
    if (fs::remove(file.path, error)) {
      ++pruned;
    } else if (error) {
      logger("backup")->warn("prune: cannot delete {}: {}", file.filename, error.message());
    }
  }
  return pruned;
}

fs::path stored_backup_path(App& app, const std::string& filename) {
  // A zero byte has to be refused because lstat() reads only up to it, while the extension check
  // looks at the whole string. ".." is refused anywhere, even inside "nuvra-backup-a..b.nbk".
  if (!is_backup_name(filename) || filename.find('/') != std::string::npos ||
      filename.find('\\') != std::string::npos || filename.find("..") != std::string::npos ||
      filename.find('\0') != std::string::npos) {
    refuse(400, messages::INVALID_NAME, "backup_invalid_filename");
  }
  fs::path path = backup_folder(app) / filename;
  struct stat status{};
  // lstat() looks at a link itself, so a link gets the 404 even when its target is a regular file.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    refuse(404, "backup not found: " + filename, "backup_not_found");
  }
  return path;
}

std::string minute_stamp(const LocalDateTime& local) {
  return day_part(local) + "_" + two(local.hour) + two(local.minute);
}

std::string second_stamp(const LocalDateTime& local) { return minute_stamp(local) + two(local.second); }

std::string local_iso(App& app, Instant instant) {
  // With an offset of +7 hours, 02:30:00 UTC on 2026-05-21 becomes "2026-05-21T09:30:00".
  LocalDateTime local = LocalDateTime::from_utc(instant, app.clock().local_now().utc_offset);
  return day_part(local) + "T" + two(local.hour) + ":" + two(local.minute) + ":" + two(local.second);
}

}  // namespace nuvra::backup
