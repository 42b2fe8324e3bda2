#include "settings/side_file.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/dates.h"
#include "core/files.h"
#include "core/logging.h"

namespace nuvra {
namespace {

// One lock per side-file path for the life of the process (the set of side files is small).
std::mutex& lock_for(const fs::path& path) {
  static std::mutex registry_mutex;  // guards locks
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard guard(registry_mutex);
  auto& slot = locks[fs::absolute(path).lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// The stored object; {} (absent) or nullopt (present but unreadable).
std::optional<Json> stored_object(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return Json::object();
  auto content = read_file(path);
  if (!content) return std::nullopt;
  auto parsed = parse_json(*content);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return *parsed;
}

}  // namespace

SideFile::SideFile(std::string file_name, Json defaults) : file_name_(std::move(file_name)), defaults_(std::move(defaults)) {}

Json SideFile::read(const fs::path& data_dir) const {
  fs::path path = path_in(data_dir);
  std::lock_guard guard(lock_for(path));
  std::error_code error;
  bool present = fs::exists(path, error);
  auto stored = stored_object(path);
  if (!stored) {
    logger("side_files")->warn("{} unreadable; using defaults", file_name_);
    return defaults_;
  }
  return present ? *stored : defaults_;
}

Json SideFile::update(const fs::path& data_dir, const Clock& clock, const std::function<void(Json&)>& change) const {
  fs::path path = path_in(data_dir);
  std::lock_guard guard(lock_for(path));
  std::error_code error;
  bool present = fs::exists(path, error);
  auto stored = stored_object(path);
  Json document = (stored && present) ? *stored : defaults_;
  change(document);
  if (!stored) {
    fs::path kept = first_free_name(path.parent_path() / (file_name_ + ".corrupt-" + file_stamp(clock.local_now())));
    fs::rename(path, kept, error);
    logger("side_files")->warn("{} unreadable; kept as {}", file_name_, kept.filename().string());
  }
  fs::create_directories(data_dir, error);
  write_file_atomic(path, dump_json(document, 2), fs::perms::owner_read | fs::perms::owner_write);
  return document;
}

}  // namespace nuvra
