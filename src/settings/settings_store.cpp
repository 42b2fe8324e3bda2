#include "settings/settings_store.h"

#include <sys/stat.h>

#include "core/files.h"
#include "core/logging.h"

namespace nuvra {

namespace {

// A file nested deeper than any accepted update could make it counts as unreadable: the
// read view copies every value, one stack frame per level.
constexpr std::size_t MAX_FILE_DEPTH = 64;
// Far above anything the capped updates can write; a larger file (left by an older
// version) is not read at all, since every component reads the file on every use.
constexpr std::uintmax_t MAX_FILE_BYTES = 4 * 1024 * 1024;

// Indented one level only: pretty-printing every level would give a deep value one line
// per level and can make a few kilobytes of settings into hundreds of megabytes.
std::string settings_text(const Json& settings) {
  if (settings.empty()) return "{}\n";
  std::string text = "{\n";
  bool first = true;
  for (const auto& [key, value] : settings.items()) {
    if (!first) text += ",\n";
    text += "  " + dump_json(Json(key)) + ": " + dump_json(value);
    first = false;
  }
  return text + "\n}\n";
}

}  // namespace

SettingsStore::SettingsStore(fs::path base_dir) : base_dir_(std::move(base_dir)) {}

std::optional<Json> SettingsStore::read_stored_object() const {
  std::error_code error;
  if (!fs::exists(file_path(), error)) return Json::object();
  if (fs::file_size(file_path(), error) > MAX_FILE_BYTES && !error) return std::nullopt;
  auto content = read_file(file_path());
  if (!content || json_nesting_exceeds(*content, MAX_FILE_DEPTH)) return std::nullopt;
  auto parsed = parse_json(*content);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return *parsed;
}

std::optional<SettingsStore::FileIdentity> SettingsStore::identity_of(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uintmax_t>(status.st_ino), static_cast<std::uintmax_t>(status.st_size),
                      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

const Json& SettingsStore::stored_object_locked() const {
  auto now = identity_of(file_path());
  if (now && cached_identity_ == now) return cached_object_;
  auto stored = read_stored_object();
  if (!stored) {
    logger("app_settings")->warn("app_settings read failed");
    cached_identity_.reset();
    cached_object_ = Json::object();
    return cached_object_;
  }
  // An absent file is read afresh each time (it is cheap to find absent, and may appear).
  cached_identity_ = now;
  cached_object_ = std::move(*stored);
  return cached_object_;
}

Json SettingsStore::read_file_object() const {
  std::lock_guard lock(mutex_);
  return stored_object_locked();
}

void SettingsStore::write_object(const Json& settings) {
  // A file this store cannot read may still hold the backup salt and the listing tokens:
  // it is kept beside the new one rather than overwritten.
  std::error_code error;
  if (fs::exists(file_path(), error) && !read_stored_object()) {
    fs::path kept = first_free_name(base_dir_ / "app_settings.unreadable.json");
    fs::rename(file_path(), kept, error);
    logger("app_settings")->warn("app_settings unreadable; kept as {}", kept.filename().string());
  }
  cached_identity_.reset();
  write_file_atomic(file_path(), settings_text(settings), fs::perms::owner_read | fs::perms::owner_write);
}

Json SettingsStore::get() const {
  std::lock_guard lock(mutex_);
  Json stored = read_file_object();  // read once: the default backup folder depends on it too
  Json view = Json::object();
  view["backup_dir"] = (data_dir_for(stored) / "backups").string();
  view["backup_retention_days"] = 30;
  for (auto& [key, value] : stored.items()) view[key] = value;
  return view;
}

Json SettingsStore::set(const Json& patch) { return set(patch, {}, nullptr); }

Json SettingsStore::set(const Json& patch, const std::vector<std::string>& removed,
                        const std::function<void(const Json&)>& check) {
  std::lock_guard lock(mutex_);
  Json view = get();
  if (patch.is_object()) {
    for (auto& [key, value] : patch.items()) {
      if (!value.is_null()) view[key] = value;
    }
  }
  for (const auto& key : removed) view.erase(key);
  if (check) check(view);
  write_object(view);
  return get();  // a removed default reads as its default again
}

void SettingsStore::unset(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  Json view = get();
  bool removed = false;
  for (const auto& key : keys) removed = view.erase(key) > 0 || removed;
  if (removed) write_object(view);
}

namespace {

bool is_demo(const Json& stored) {
  const Json* source = json_member(stored, "data_source");
  return source && source->is_string() && *source == "demo";
}

}  // namespace

std::string SettingsStore::data_source() const {
  std::lock_guard lock(mutex_);
  return is_demo(read_file_object()) ? "demo" : "real";
}

void SettingsStore::write_data_source(const std::string& source) {
  std::lock_guard lock(mutex_);
  Json stored = read_file_object();
  stored["data_source"] = source;
  write_object(stored);
}

fs::path SettingsStore::current_data_dir() const {
  std::lock_guard lock(mutex_);
  return data_dir_for(stored_object_locked());  // asked on every write: no copy of the settings
}

fs::path SettingsStore::data_dir_for(const Json& stored) const {
  if (!is_demo(stored)) return base_dir_;
  fs::path demo = base_dir_ / "demo";
  try {
    create_private_directories(demo / "history");
  } catch (const fs::filesystem_error&) {
    // the folder's first use reports it
  }
  return demo;
}

}  // namespace nuvra
