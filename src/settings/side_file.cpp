#include "settings/side_file.h"

#include <cstdint>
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

// The last parse of each file, by its modification time and size: a side file is read on
// every request of some endpoints and rewritten rarely. Writes of this process drop the
// entry, so an unchanged stamp after a rewrite cannot hide it.
struct Parsed {
  ChangeStamp stamp;
  std::shared_ptr<const std::optional<Json>> stored;
};

std::mutex parsed_mutex;  // guards parsed_files
std::map<std::string, Parsed> parsed_files;

// Completed writes of this process per path: part of a file's version.
std::map<std::string, std::uint64_t> write_counts;  // guarded by parsed_mutex

void forget_parsed(const fs::path& path) {
  std::lock_guard guard(parsed_mutex);
  parsed_files.erase(path.string());
  ++write_counts[path.string()];
}

// stored_object through the memo; nullopt also for an absent file.
std::shared_ptr<const std::optional<Json>> parsed_object(const fs::path& path) {
  auto stamp = change_stamp(path);
  if (!stamp) return nullptr;
  {
    std::lock_guard guard(parsed_mutex);
    auto found = parsed_files.find(path.string());
    if (found != parsed_files.end() && found->second.stamp == *stamp) return found->second.stored;
  }
  Parsed parsed{*stamp, std::make_shared<const std::optional<Json>>(stored_object(path))};
  std::lock_guard guard(parsed_mutex);
  parsed_files[path.string()] = parsed;
  return parsed.stored;
}

}  // namespace

std::string SideFile::version(const fs::path& data_dir) const {
  fs::path path = path_in(data_dir);
  std::uint64_t writes = 0;
  {
    std::lock_guard guard(parsed_mutex);
    if (auto found = write_counts.find(path.string()); found != write_counts.end()) writes = found->second;
  }
  return content_version(path, writes);
}

SideFile::SideFile(std::string file_name, Json defaults) : file_name_(std::move(file_name)), defaults_(std::move(defaults)) {}

// No lock: every write is a rename of a whole file, so a reader sees the old file or the new.
Json SideFile::read(const fs::path& data_dir) const {
  fs::path path = path_in(data_dir);
  auto stored = parsed_object(path);
  if (!stored) return defaults_;  // absent
  if (!*stored) {
    logger("side_files")->warn("{} unreadable; using defaults", file_name_);
    return defaults_;
  }
  return **stored;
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
  forget_parsed(path);
  return document;
}

}  // namespace nuvra
