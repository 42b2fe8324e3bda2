/*
 * Turns the active data into a backup file and reports on the files already there. Automatic,
 * download and export entry points each choose a folder and a stem, then meet in write_backup,
 * which builds the archive in a working folder and either encrypts it or copies it as it is.
 * Folders named by a request or taken from the settings by an export pass checked_folder first,
 * while the automatic and download paths create theirs. Pruning belongs to the automatic path and
 * follows a successful write.
 */
#include "backup/backup_service.h"

#include <unistd.h>

#include <mutex>

#include "backup/archive.h"
#include "backup/container.h"
#include "backup/master_key.h"
#include "backup/refusal.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"

namespace nuvra::backup {

namespace {

auto log() { return logger("backup"); }

// One backup at a time: two in the same minute write the same name, and each holds the
// archive of the whole database in its working folder.
std::mutex write_mutex;

Json written_json(const WrittenBackup& written) {
  return Json{{"path", written.path.string()},
              {"filename", written.path.filename().string()},
              {"size_bytes", written.size_bytes},
              {"encrypted", written.encrypted}};
}

// `given` is the text shown in the refusal and `folder` the path tested. A relative path is
// refused because it would depend on the process's working directory.
fs::path checked_folder(const std::string& given, const fs::path& folder) {
  std::error_code error;
  // The error_code overload answers false when the path can't be examined, so that case ends in
  // the same 400 instead of a filesystem exception.
  if (!folder.is_absolute() || !fs::is_directory(folder, error)) refuse(400, "ไม่พบโฟลเดอร์: " + given, "backup_folder_missing");
  // Creating or renaming an entry in a directory needs search permission as well as write
  // permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    refuse(400, "เขียนไฟล์ในโฟลเดอร์นี้ไม่ได้: " + given, "backup_folder_not_writable");
  }
  return folder;
}

// A missing key, a value that isn't text and a blank string all come back empty, so callers have
// one case to test.
std::string text_member(const Json& body, const char* key) {
  const Json* value = json_member(body, key);
  return value && value->is_string() ? trim(value->get<std::string>()) : std::string();
}

}  // namespace

WrittenBackup write_backup(App& app, const fs::path& stem) {
  std::lock_guard lock(write_mutex);
  // The key is read once, and that one result decides the suffix, the flag and the branch, so the
  // three can't disagree.
  std::optional<MasterKey> key = app.service<MasterKeyService>().get_master_key();
  TempFolder work(app.current_data_dir(), ".backup-work-");
  fs::path archive = work.path() / "archive.zip";
  build_archive(app, archive);
  WrittenBackup written;
  written.encrypted = key.has_value();
  written.path = stem;
  // Plain concatenation keeps dots in the stem: "a.b" becomes "a.b.nbk", where replace_extension
  // would drop ".b".
  written.path += key ? ".nbk.enc" : ".nbk";
  if (key) {
    written.size_bytes = encrypt_file_to(archive, written.path, *key, app.random(), app.clock().now());
  } else {
    PrivateFile file(written.path);
    read_in_chunks(archive, file.sink());
    written.size_bytes = file.size();
    file.commit(app.clock().now());
    log()->warn("backup written PLAINTEXT (no key cached): {} · user must unlock passcode to enable encryption",
                written.path.filename().string());
  }
  return written;
}

Json auto_backup_to_disk(App& app) {
  fs::path folder = backup_folder(app);
  ensure_private_folder(folder);
  WrittenBackup written = write_backup(app, folder / (BACKUP_PREFIX + minute_stamp(app.clock().local_now())));
  // Reached only if write_backup returned, so a failed write removes no older backup.
  int pruned = prune_backups(app, folder, written.path);
  log()->info("auto-backup (full DB {}): {} ({} bytes, pruned {})", written.encrypted ? "encrypted" : "PLAINTEXT",
              written.path.filename().string(), written.size_bytes, pruned);
  return Json{{"path", written.path.string()},
              {"filename", written.path.filename().string()},
              {"size_bytes", written.size_bytes},
              {"pruned", pruned},
              {"encrypted", written.encrypted}};
}

void run_scheduled_backup(App& app) {
  try {
    auto_backup_to_disk(app);
  } catch (const std::exception& error) {
    log()->error("auto-backup failed: {}", error.what());
  }
}

WrittenBackup download_backup(App& app) {
  fs::path folder = backup_folder(app);
  ensure_private_folder(folder);
  // Seconds in the stamp give a download its own name beside an automatic backup of the same
  // minute.
  return write_backup(app, folder / (BACKUP_PREFIX + second_stamp(app.clock().local_now())));
}

Json export_to_file(App& app, const Json& body) {
  std::string given = text_member(body, "path");
  if (given.empty()) refuse(400, messages::NO_TARGET, "backup_no_target");
  fs::path target = expand_home(given);
  std::string folder_text = target.parent_path().string();
  fs::path folder = checked_folder(folder_text, target.parent_path());
  std::string name = target.filename().string();
  // Known endings are removed because write_backup adds its own. ".db.gz" must come before ".gz",
  // or "x.db.gz" would leave "x.db" instead of "x".
  for (const char* extension : {".nbk.enc", ".nbk", ".db.gz.enc", ".db.gz", ".gz"}) {
    if (ends_with(name, extension)) {
      name = name.substr(0, name.size() - std::string_view(extension).size());  // resize: a GCC 12 false -Warray-bounds
      break;
    }
  }
  // Tested after the stripping, which can itself leave such a name: ".nbk" becomes empty and
  // "..nbk" becomes ".".
  if (name.empty() || name == "." || name == "..") refuse(400, messages::NO_TARGET, "backup_no_target");
  return written_json(write_backup(app, folder / name));
}

Json export_to_dir(App& app, const Json& body) {
  std::string given = text_member(body, "dir");
  if (given.empty()) {
    // Kept in a local because `chosen` points into it.
    Json settings_view = app.settings().get();
  const Json* chosen = json_member(settings_view, "backup_dir");
    given = chosen && chosen->is_string() ? trim(chosen->get<std::string>()) : std::string();
  }
  fs::path folder = checked_folder(given, expand_home(given));
  return written_json(write_backup(app, folder / (BACKUP_PREFIX + minute_stamp(app.clock().local_now()))));
}

Json backup_status(App& app) {
  // Tells how the next backup would be written, whatever form the existing files have;
  // backup_files_json gives the flag for each file.
  bool encrypted = app.service<MasterKeyService>().get_master_key().has_value();
  auto files = list_backups(app, backup_folder(app));
  Json settings = app.settings().get();
  const Json* chosen = json_member(settings, "backup_dir");
  return Json{{"backup_dir", chosen ? *chosen : Json(nullptr)},
              {"backup_retention_days", retention_days(app)},
              {"format", encrypted ? ".nbk.enc" : ".nbk"},
              {"encrypted", encrypted},
              {"count", files.size()},
              {"last_at", files.empty() ? Json(nullptr) : Json(local_iso(app, files.front().modified))},
              {"last_file", files.empty() ? Json(nullptr) : Json(files.front().filename)}};
}

Json backup_files_json(App& app) {
  Json files = Json::array();
  for (const BackupFile& file : list_backups(app, backup_folder(app))) {
    files.push_back(Json{{"filename", file.filename},
                         {"size_bytes", file.size_bytes},
                         {"modified_at", local_iso(app, file.modified)},
                         {"encrypted", file.encrypted}});
  }
  return Json{{"files", files}};
}

}  // namespace nuvra::backup
