/*
 * Replaces the live database from a backup in one of four forms: encrypted container, ZIP archive,
 * gzip copy or plain database file. Stored and uploaded backups both end in restore_from_path,
 * which picks the form, runs one restore at a time and drops the holdings cache afterwards. An
 * encrypted file is first opened into the working folder, and its payload then takes the ZIP or
 * gzip path. Unpacking finishes before restore_db_from_file runs, so a damaged member is refused
 * while the old data stands. Photos and settings come last, and their failures are logged without
 * failing the restore.
 */
#include "backup/restore.h"

#include <sys/stat.h>
#include <zip.h>

#include <mutex>

#include "backup/archive.h"
#include "backup/backup_files.h"
#include "backup/container.h"
#include "backup/gzip_stream.h"
#include "backup/master_key.h"
#include "backup/refusal.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"
#include "settings/settings_service.h"
#include "store/safety_copies.h"
#include "valuation/portfolio_cache.h"

namespace nuvra::backup {

namespace {

auto log() { return logger("backup"); }

std::mutex restore_mutex;  // one restore at a time

constexpr std::string_view ZIP_MAGIC("PK\x03\x04", 4);
constexpr std::string_view GZIP_MAGIC("\x1f\x8b", 2);

// The member's path below photos/ as checked components; nullopt when it would leave the
// folder (absolute, "..", NUL) or names nothing.
std::optional<std::vector<std::string>> photo_components(const std::string& rest) {
  if (rest.empty() || rest[0] == '/' || rest.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // "a//b/./c.jpg" becomes a, b and c.jpg. After a trailing slash `start` equals the size, which
  // gives one last empty part that is dropped.
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    // One ".." refuses the whole member, even where it would stay inside: "a/../b.jpg" gives
    // nullopt.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// The folder for a photo, created component by component; nullopt when a component is a
// link or not a folder (nothing is written through a link).
std::optional<fs::path> photo_folder(const fs::path& root, const std::vector<std::string>& parts) {
  fs::path folder = root;
  // Round 0 checks the root itself, and the last part, the file name, is left out. For {"trip",
  // "a.jpg"} the rounds check root and root/trip.
  for (std::size_t i = 0; i + 1 <= parts.size(); ++i) {
    if (i > 0) folder /= parts[i - 1];
    struct stat status{};
    // lstat looks at the link itself; stat would follow it and report the folder behind it.
    if (::lstat(folder.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) return std::nullopt;
    } else if (::mkdir(folder.c_str(), 0700) != 0) {
      return std::nullopt;
    }
  }
  return folder;
}

// A photo unpacked in the working folder, with the checked path it will get below the photo root.
struct StagedPhoto {
  std::vector<std::string> parts;
  fs::path staged;
};

Json merge_settings(App& app, ArchiveReader& archive) {
  Json merged = Json::array();
  if (!archive.has(SETTINGS_MEMBER)) return merged;
  try {
    auto parsed = parse_json(archive.read(SETTINGS_MEMBER));
    if (!parsed || !parsed->is_object()) throw std::runtime_error("app_settings.json is not an object");
    Json patch = Json::object();
    for (const std::string& key : restore_set()) {
      const Json* value = json_member(*parsed, key);
      // A missing or null value keeps the current setting.
      if (!value || value->is_null()) continue;
      if (key == "backup_retention_days") {
        auto days = clamped_retention_days(*value);
        // A value that clamped_retention_days gives no answer for is left out of both the patch
        // and the reported list.
        if (!days) continue;
        patch[key] = *days;
      } else {
        patch[key] = *value;
      }
      merged.push_back(key);
    }
    // One call after the loop, so an error while the values are read leaves the settings
    // untouched.
    if (!patch.empty()) app.settings().set(patch);
  } catch (const std::exception& error) {
    log()->warn("restore: settings merge skipped: {}", error.what());
    // The database is already replaced here, so the restore still succeeds and reports that no
    // setting was merged.
    return Json::array();
  }
  return merged;
}

Json restore_archive(App& app, const fs::path& zip_path, const fs::path& work) {
  ArchiveReader archive(zip_path);
  if (!archive.has(DB_MEMBER)) refuse(400, messages::ZIP_WITHOUT_DB, "backup_zip_without_db");
  fs::path db = work / "archive-portfolio.db";
  {
    PrivateFile file(db);
    archive.extract(DB_MEMBER, file.sink());
    // Until the commit the bytes sit under a temporary name, so `db` can be opened only after it.
    file.commit();
  }
  // Photos are staged before the database is replaced, so a damaged or oversized member
  // refuses the restore while nothing has changed.
  std::vector<StagedPhoto> photos;
  for (const std::string& name : archive.names()) {
    // Names ending in a slash are folder entries; photo_folder makes the folders that photos need.
    if (!starts_with(name, PHOTOS_PREFIX) || ends_with(name, "/")) continue;
    std::string rest = name.substr(std::string_view(PHOTOS_PREFIX).size());
    if (rest.empty()) continue;
    auto parts = photo_components(rest);
    if (!parts) {
      log()->warn("restore: skipped archive member outside photos/: {}", name);
      continue;
    }
    // A running number rules out clashes and keeps names from the archive out of the working
    // folder.
    fs::path staged = work / ("photo-" + std::to_string(photos.size()));
    PrivateFile file(staged);
    archive.extract(name, file.sink());
    file.commit();
    photos.push_back({std::move(*parts), staged});
  }
  Json result = restore_db_from_file(app.db(), app.clock(), db);
  int restored = 0;
  fs::path root = app.current_data_dir() / "photos";
  for (const StagedPhoto& photo : photos) {
    // Caught per photo, so one that fails does not stop the others. Existing photos that the
    // archive lacks are not touched by this loop.
    try {
      auto folder = photo_folder(root, photo.parts);
      if (!folder) {
        log()->warn("restore: skipped photo behind a link or a file: photos/{}", photo.parts.back());
        continue;
      }
      // The rename in commit replaces a link at the file name instead of following it, so
      // photo_folder need not check that last part.
      PrivateFile file(*folder / photo.parts.back());
      read_in_chunks(photo.staged, file.sink());
      file.commit();
      ++restored;
    } catch (const std::exception& error) {
      log()->warn("restore: photo not written ({}): {}", photo.parts.back(), error.what());
    }
  }
  result["photos_restored"] = restored;
  result["settings_merged"] = merge_settings(app, archive);
  return result;
}

Json restore_gzip(App& app, const fs::path& compressed, const fs::path& work) {
  fs::path db = work / "gunzipped-portfolio.db";
  {
    PrivateFile file(db);
    // A refusal here leaves the file uncommitted and the live database unchanged, since the
    // restore starts only after the whole stream is unpacked.
    gunzip_file(compressed, file.sink());
    file.commit();
  }
  return restore_db_from_file(app.db(), app.clock(), db);
}

Json restore_encrypted(App& app, const fs::path& path, const std::optional<std::string>& pin, const fs::path& work) {
  auto& keys = app.service<MasterKeyService>();
  std::vector<MasterKey> candidates;
  // The cached key is tried first, so a backup may open with no PIN or a wrong one; the key from
  // the PIN is the fallback.
  if (auto cached = keys.get_master_key()) candidates.push_back(*cached);
  // An empty PIN counts as none, because key_for_pin throws on it.
  if (pin && !pin->empty()) candidates.push_back(keys.key_for_pin(*pin));
  if (candidates.empty()) refuse(400, messages::PIN_NEEDED_FOR_ENCRYPTED, "backup_pin_required");
  fs::path payload = work / "payload";
  std::string last_error;
  bool opened = false;
  for (const MasterKey& key : candidates) {
    try {
      decrypt_file_to(path, payload, key);
      opened = true;
      break;
    } catch (const BackupDecryptError& error) {
      // Only BackupDecryptError moves on to the next key; other errors end the restore. When both
      // keys fail, the answer carries the message for the PIN's key, the last one tried.
      last_error = error.what();
    }
  }
  if (!opened) refuse(400, last_error, "backup_decrypt_failed");
  std::string head = read_prefix(payload, 4);
  // The payload may be shorter than 4 bytes; substr then gives what there is and the comparison
  // fails.
  if (head.substr(0, 4) == ZIP_MAGIC) return restore_archive(app, payload, work);
  if (head.substr(0, 2) == GZIP_MAGIC) return restore_gzip(app, payload, work);
  refuse(400, messages::UNKNOWN_PAYLOAD, "backup_unknown_payload");
}

}  // namespace

// The settings a backup may bring back, in the order they are reported. The master salt is not
// among them, so merging leaves this installation's salt, and with it the cached key's entry name,
// as it was.
const std::vector<std::string>& restore_set() {
  static const std::vector<std::string> keys = {"last_app_open",      "listing_token",      "listing_last_sync",
                                                "listing_token_demo", "listing_token_real", "backup_retention_days"};
  return keys;
}

Json restore_from_path(App& app, const std::string& given, const std::optional<std::string>& pin) {
  fs::path path = expand_home(given);
  std::error_code error;
  if (!fs::is_regular_file(path, error)) refuse(400, "ไม่พบไฟล์: " + given, "backup_file_missing");
  std::lock_guard lock(restore_mutex);
  // Declared after the lock, so the folder is deleted before the next restore can start.
  TempFolder work(fs::temp_directory_path(), "nuvra-restore-");
  Json result;
  // The order matters: a ZIP is known by its first bytes, a bare gzip copy only by its name. A ZIP
  // named "x.gz" is therefore still read as a ZIP, and what matches nothing is taken as a plain
  // database.
  if (is_encrypted_backup(path)) {
    result = restore_encrypted(app, path, pin, work.path());
  } else if (read_prefix(path, 4) == ZIP_MAGIC) {
    result = restore_archive(app, path, work.path());
  } else if (ends_with(path.filename().string(), ".gz")) {
    result = restore_gzip(app, path, work.path());
  } else {
    result = restore_db_from_file(app.db(), app.clock(), path);
  }
  // Holdings cached from the replaced database would otherwise still be served.
  app.service<PortfolioCache>().invalidate_holdings_cache();
  return result;
}

Json restore_stored(App& app, const std::string& filename, const std::optional<std::string>& pin) {
  return restore_from_path(app, stored_backup_path(app, filename).string(), pin);
}

Json restore_upload(App& app, const std::string& uploaded_name, const std::string& content,
                    const std::optional<std::string>& pin) {
  if (content.size() > MAX_UPLOAD_BYTES) refuse(400, messages::UPLOAD_TOO_LARGE, "backup_upload_too_large");
  // restore_from_path knows a bare gzip copy by its name, so the suffix has to carry over. An
  // uploaded "x.zip" gets ".db" and is still found by its first bytes.
  std::string suffix = ends_with(uploaded_name, ".db.gz.enc") ? ".db.gz.enc" : ends_with(uploaded_name, ".gz") ? ".db.gz" : ".db";
  TempFile upload("nuvra-upload-", suffix);
  for (std::size_t offset = 0; offset < content.size(); offset += CHUNK_SIZE) {
    upload.write(content.data() + offset, std::min(CHUNK_SIZE, content.size() - offset));
  }
  upload.close();
  // `upload` lives until this call returns, so the file exists for the whole restore and is
  // removed afterwards, also after a refusal.
  return restore_from_path(app, upload.path().string(), pin);
}

}  // namespace nuvra::backup
