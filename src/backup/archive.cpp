/*
 * Writes the backup ZIP from the live data and reads such archives back. Writing first copies the
 * database beside the target, then reads the settings into memory, and then queues the members;
 * libzip reads their contents only in zip_close(), so every source has to stay in place until
 * then. Reading goes through ArchiveReader, which finds members by their raw names and streams
 * them in chunks to a sink. Its byte count runs across all extractions of one reader. Unreadable
 * archives end in a 400 refusal, while failures in writing are thrown as runtime errors.
 */
#include "backup/archive.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>

#include "backup/gzip_stream.h"
#include "backup/refusal.h"
#include "core/files.h"

namespace nuvra::backup {

namespace {

// Fast deflate: the nightly archive of a large database must stay quick, and most of its
// bytes (database pages, photos) gain little from the slower levels.
constexpr zip_uint32_t DEFLATE_LEVEL = 1;

std::runtime_error zip_failure(zip_t* archive, const std::string& what) {
  return std::runtime_error("zip " + what + " failed: " + (archive ? zip_strerror(archive) : "unknown"));
}

time_t modification_time(const fs::path& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
}

// On success zip_file_add takes over the source, which must then not be freed here; only when it
// fails does the source still belong to this function. A null source means that creating it
// failed, and the archive holds the reason.
void add_member(zip_t* archive, const std::string& name, zip_source_t* source, time_t modified) {
  if (!source) throw zip_failure(archive, "source for " + name);
  zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw zip_failure(archive, "add " + name);
  }
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, DEFLATE_LEVEL) < 0 ||
      zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), modified, 0) < 0) {
    throw zip_failure(archive, "set up " + name);
  }
}

// Regular files under photos/, as (member name, path), in sorted component order.
std::vector<std::pair<std::string, fs::path>> photo_files(const fs::path& photos) {
  // Sorting on lists of path components differs from sorting whole strings: "a/x.jpg" comes before
  // "a-1/x.jpg" here, although '-' sorts before '/' as a character.
  std::vector<std::pair<std::vector<std::string>, fs::path>> found;
  std::error_code error;
  if (!fs::is_directory(photos, error)) return {};
  for (fs::recursive_directory_iterator entry(photos, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code status_error;
    // Links are skipped, so a link inside photos/ does not bring its target into the archive.
    if (entry->is_symlink(status_error) || !entry->is_regular_file(status_error)) continue;
    std::vector<std::string> parts;
    for (const auto& part : entry->path().lexically_relative(photos)) parts.push_back(part.string());
    found.emplace_back(std::move(parts), entry->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::pair<std::string, fs::path>> files;
  for (auto& [parts, path] : found) {
    std::string name = PHOTOS_PREFIX;
    for (std::size_t i = 0; i < parts.size(); ++i) name += (i ? "/" : "") + parts[i];
    files.emplace_back(std::move(name), std::move(path));
  }
  return files;
}

}  // namespace

// The hold lasts until the function returns, covering the path lookup, the copy and the time
// stamp.
bool copy_live_database(App& app, const fs::path& target) {
  Database::FileHold hold = app.db().hold_file();
  fs::path live = app.db().bound_path();
  std::error_code error;
  if (!fs::is_regular_file(live, error)) return false;
  sqlite3* source = Database::open_connection(live, false);
  sqlite3* destination = nullptr;
  int result = sqlite3_open_v2(target.c_str(), &destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::string failure;
  if (result == SQLITE_OK) {
    sqlite3_backup* copy = sqlite3_backup_init(destination, "main", source, "main");
    if (copy) {
      // -1 copies all pages in a single step, so a commit by another connection cannot restart the
      // copy halfway. Complete success is SQLITE_DONE; any other result, a busy database included,
      // becomes the failure text.
      result = sqlite3_backup_step(copy, -1);
      sqlite3_backup_finish(copy);
      if (result != SQLITE_DONE) failure = sqlite3_errstr(result);
    } else {
      failure = sqlite3_errmsg(destination);
    }
  } else {
    failure = sqlite3_errstr(result);
  }
  // SQLite usually hands out a handle even when opening fails, so it is closed on that path too;
  // closing a null handle does nothing. The throw comes after both closes so that neither
  // connection leaks.
  sqlite3_close_v2(destination);
  sqlite3_close_v2(source);
  if (!failure.empty()) throw std::runtime_error("database copy failed: " + failure);
  fs::last_write_time(target, fs::last_write_time(live, error), error);
  return true;
}

void build_archive(App& app, const fs::path& zip_path) {
  fs::path db_copy = zip_path.parent_path() / DB_MEMBER;
  bool has_db = copy_live_database(app, db_copy);
  std::optional<std::string> settings_bytes;
  time_t settings_time = 0;
  {
    // The bytes and the time are read under one lock, so a settings change cannot fall between
    // them.
    std::lock_guard lock(app.settings().mutex());
    settings_bytes = read_file(app.settings().file_path());
    settings_time = modification_time(app.settings().file_path());
  }
  int error_code = 0;
  // ZIP_EXCL makes an existing file at zip_path an error instead of adding members to it.
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_EXCL, &error_code);
  if (!archive) throw std::runtime_error("zip open failed (" + std::to_string(error_code) + ")");
  try {
    if (has_db) add_member(archive, DB_MEMBER, zip_source_file(archive, db_copy.c_str(), 0, -1), modification_time(db_copy));
    if (settings_bytes) {
      // The 0 tells libzip not to free or copy the buffer, so settings_bytes must live until
      // zip_close().
      add_member(archive, SETTINGS_MEMBER,
                 zip_source_buffer(archive, settings_bytes->data(), settings_bytes->size(), 0), settings_time);
    }
    for (const auto& [name, path] : photo_files(app.current_data_dir() / "photos")) {
      add_member(archive, name, zip_source_file(archive, path.c_str(), 0, -1), modification_time(path));
    }
  } catch (...) {
    zip_discard(archive);
    throw;
  }
  // A failed zip_close() leaves the archive open. The message is taken first, because
  // zip_discard() frees the archive that holds it.
  if (zip_close(archive) < 0) {
    std::runtime_error failure = zip_failure(archive, "write");
    zip_discard(archive);
    throw failure;
  }
  ::chmod(zip_path.c_str(), 0600);
}

// ---- reading ----

ArchiveReader::ArchiveReader(const fs::path& path) {
  int error_code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error_code);
  if (!archive_) refuse(400, messages::DAMAGED, "backup_damaged");
}

ArchiveReader::~ArchiveReader() {
  if (archive_) zip_discard(archive_);
}

std::vector<std::string> ArchiveReader::names() const {
  std::vector<std::string> names;
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name) names.emplace_back(name);
  }
  return names;
}

bool ArchiveReader::has(const std::string& name) const { return zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_RAW) >= 0; }

// A wrong checksum shows only at the member's end, when the sink already has the data, so treat
// what it received as provisional until this returns. A missing name is a plain runtime error, not
// a refusal; ask has() first where a member is optional.
void ArchiveReader::extract(const std::string& name, const ByteSink& sink) {
  zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) throw std::runtime_error("no member " + name);
  zip_file_t* member = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
  if (!member) refuse(400, messages::DAMAGED, "backup_damaged");
  std::vector<char> buffer(CHUNK_SIZE);
  try {
    for (;;) {
      zip_int64_t got = zip_fread(member, buffer.data(), buffer.size());
      if (got < 0) refuse(400, messages::DAMAGED, "backup_damaged");
      if (got == 0) break;
      extracted_ += static_cast<std::uint64_t>(got);
      // Counts bytes actually unpacked, not the size the archive declares, and checks before the
      // sink sees the chunk. Reading one member twice is charged twice.
      if (extracted_ > MAX_PAYLOAD_BYTES) refuse(400, messages::PAYLOAD_TOO_LARGE, "backup_payload_too_large");
      sink(buffer.data(), static_cast<std::size_t>(got));
    }
  } catch (...) {
    zip_fclose(member);
    throw;
  }
  // Outside the try block, so the member is not closed a second time when this refusal is thrown.
  if (zip_fclose(member) != 0) refuse(400, messages::DAMAGED, "backup_damaged");
}

std::string ArchiveReader::read(const std::string& name) {
  std::string content;
  extract(name, [&](const char* data, std::size_t size) { content.append(data, size); });
  return content;
}

}  // namespace nuvra::backup
