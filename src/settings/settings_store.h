// app_settings.json in the base data folder: every setting and flag that is not portfolio
// data. Every read sees the file as it is now, so a change by one component is seen by the
// next read: the parsed file is kept in memory while the file's identity (inode, size and
// modification time) is unchanged and dropped by every write of this store.
//
// One process-wide lock serialises every read-modify-write (including the data-source
// switch); writes go through a .tmp file and a rename, with mode 0600 because the file
// holds the listing tokens. The file has one top-level key per line and each value on its
// line in compact form, so its size stays close to its content whatever the nesting. A file that exists but cannot be read or parsed reads as empty
// (logged) and is kept as app_settings.unreadable.json when the next write replaces it.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/json.h"

namespace nuvra {

namespace fs = std::filesystem;

class SettingsStore {
 public:
  explicit SettingsStore(fs::path base_dir);

  // The read view: the defaults (`backup_dir`, `backup_retention_days`) with every key of
  // the file on top. Never writes.
  Json get() const;
  // Merges the non-null entries of `patch` and writes the whole view back. Throws when
  // the file cannot be written.
  Json set(const Json& patch);
  // The same, also removing the `removed` keys, in one read-modify-write; `check` sees the
  // view that would be written and may throw to refuse it before anything is written.
  Json set(const Json& patch, const std::vector<std::string>& removed, const std::function<void(const Json&)>& check);
  // Removes the listed keys; the file is rewritten only when one was present.
  void unset(const std::vector<std::string>& keys);

  // "real" or "demo", read straight from the file (anything else counts as "real").
  std::string data_source() const;
  // Writes only `data_source`, without adding the defaults.
  void write_data_source(const std::string& source);

  // The active data folder: DATA_DIR, or DATA_DIR/demo (created with history/) for demo data.
  fs::path current_data_dir() const;
  const fs::path& base_dir() const { return base_dir_; }
  fs::path file_path() const { return base_dir_ / "app_settings.json"; }

  // The lock every read-modify-write of the file holds; recursive so that a caller holding
  // it can use the operations above. Lock order: the database's exclusive section first,
  // then this lock (the data-source switch writes the file inside it), so never open a
  // database session, restore or switch the data source while holding it.
  std::recursive_mutex& mutex() const { return mutex_; }

 private:
  std::optional<Json> read_stored_object() const;  // {} when absent, nullopt when unreadable
  Json read_file_object() const;                    // {} when absent or unreadable (logged)
  const Json& stored_object_locked() const;         // the same, kept; under mutex_
  void write_object(const Json& settings);
  fs::path data_dir_for(const Json& stored) const;  // the active folder named by a stored object

  fs::path base_dir_;
  mutable std::recursive_mutex mutex_;  // guards app_settings.json and the two below
  struct FileIdentity {
    std::uintmax_t inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static std::optional<FileIdentity> identity_of(const fs::path& path);
  mutable std::optional<FileIdentity> cached_identity_;  // of the file whose parse is cached_object_
  mutable Json cached_object_;
};

}  // namespace nuvra
