// Writing backups: the automatic one (schedule, start-up, run now, before a reset), the
// download, the exports to a chosen file or folder, and the status and list the front end
// shows.
//
// Contract:
// - One backup is the archive of the active data, encrypted into "{stem}.nbk.enc" when a
//   master key is cached, else written as "{stem}.nbk" with the PLAINTEXT warning in the
//   log. Files are 0600, written through a temporary and renamed into place, and their
//   modification time is the program clock's now. Backups are written one at a time.
// - auto_backup_to_disk: "nuvra-backup-{YYYY-MM-DD_HHMM}" in the backup folder (created;
//   a later one in the same minute replaces the earlier), then prunes by retention.
// - Exports never prune; refusals are 400 with the folder messages.
// - run_scheduled_backup never throws (a failure is logged); it is the scheduler's backup
//   job, run at 23:55 and once at start.
#pragma once

#include <string>

#include "backup/backup_files.h"
#include "context/app.h"
#include "core/json.h"

namespace nuvra::backup {

struct WrittenBackup {
  fs::path path;
  std::uint64_t size_bytes = 0;
  bool encrypted = false;
};

WrittenBackup write_backup(App& app, const fs::path& stem);

Json auto_backup_to_disk(App& app);
void run_scheduled_backup(App& app);

// A fresh backup with a seconds stamp in the backup folder (not pruned).
WrittenBackup download_backup(App& app);

Json export_to_file(App& app, const Json& body);
Json export_to_dir(App& app, const Json& body);

Json backup_status(App& app);
Json backup_files_json(App& app);

}  // namespace nuvra::backup
