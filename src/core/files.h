// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nuvra {

namespace fs = std::filesystem;

// The file's bytes, or nullopt when it cannot be read.
std::optional<std::string> read_file(const fs::path& path);

// Writes `content` to `path` + ".tmp", flushes it to disk and renames it over `path`, so
// readers see the old file or the new one, never half of one. Creates missing parent
// folders (0700). `mode` sets the permission bits of the new file: the user's alone unless
// the caller says otherwise. Throws std::runtime_error on failure (the old file is left).
void write_file_atomic(const fs::path& path, const std::string& content, fs::perms mode = fs::perms(0600));

// create_directories, with every folder it creates set to 0700 whatever the umask.
// Throws std::filesystem::filesystem_error like create_directories.
void create_private_directories(const fs::path& path);
// Takes the group and other permission bits off an existing file or folder (never adds
// any); false when it could not (absent, not ours).
bool make_private(const fs::path& path);

// `path` if it does not exist, else `stem-1.ext`, `stem-2.ext`, ... (the first free name).
fs::path first_free_name(const fs::path& path);

// When a file was last written and how large it is: for files parsed again only when they
// change. nullopt when the file cannot be examined (absent included).
struct ChangeStamp {
  fs::file_time_type time;
  std::uintmax_t size = 0;
  bool operator==(const ChangeStamp&) const = default;
};
std::optional<ChangeStamp> change_stamp(const fs::path& path);
// "<path>#<writes>:<time>:<size>" (or ":absent"): a file's content named without reading
// it, for caches of answers derived from it; `writes` counts the owner's own rewrites, which
// an unchanged time and size could otherwise hide.
std::string content_version(const fs::path& path, std::uint64_t writes);

// Expands a leading "~" to the user's home folder (`home`, or $HOME when not given).
fs::path expand_home(const std::string& path);
fs::path expand_home(const std::string& path, const std::string& home);

}  // namespace nuvra
