/*
 * Reads and replaces whole files, keeps folders and files private to the user, and derives names
 * and change markers from paths. write_file_atomic first has create_private_directories make the
 * parent folder, then fills a temporary file beside the target and renames it into place.
 * content_version builds on change_stamp, so both judge a file by its time and size and not by its
 * bytes.
 */
#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nuvra {

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

void create_private_directories(const fs::path& path) {
  if (path.empty()) return;
  std::error_code error;
  if (fs::is_directory(path, error)) return;
  // Parents come first, so each missing level is created by its own call and gets its own
  // permissions. The comparison with the path itself ends the recursion at the root, which is its
  // own parent.
  if (path.has_parent_path() && path.parent_path() != path) create_private_directories(path.parent_path());
  // create_directory returns false when the folder already exists, for instance because another
  // process just made it; its permissions are then left alone.
  if (fs::create_directory(path)) fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

bool make_private(const fs::path& path) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  if (error || fs::is_symlink(status)) return false;  // a link's target is not ours to change
  fs::permissions(path, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, error);
  return !error;
}

void write_file_atomic(const fs::path& path, const std::string& content, fs::perms mode) {
  if (path.has_parent_path()) create_private_directories(path.parent_path());
  fs::path temporary = path;
  // The temporary file sits in the target's folder because rename can only replace a file within
  // one file system.
  temporary += ".tmp";
  // The umask can trim this mode, and a leftover .tmp file keeps its old bits, so fchmod applies
  // the mode again once the file is open.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) throw std::runtime_error("cannot write " + temporary.filename().string() + ": " + std::strerror(errno));
  ::fchmod(fd, static_cast<mode_t>(mode));
  std::size_t written = 0;
  // write may accept only part of the data, so the loop goes on from the count reached; a signal
  // before any byte was taken just repeats the call.
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and unlink may overwrite errno before the message is built.
      int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw std::runtime_error("cannot write " + temporary.filename().string() + ": " + std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the new name pointing at
  // incomplete content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot flush " + temporary.filename().string());
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    throw std::runtime_error("cannot replace " + path.filename().string());
  }
}

fs::path first_free_name(const fs::path& path) {
  if (!fs::exists(path)) return path;
  for (int n = 1;; ++n) {
    // The number goes before the last extension only: report.csv becomes report-1.csv, and
    // a.tar.gz becomes a.tar-1.gz.
    fs::path candidate = path.parent_path() / (path.stem().string() + "-" + std::to_string(n) + path.extension().string());
    if (!fs::exists(candidate)) return candidate;
  }
}

fs::path expand_home(const std::string& path, const std::string& home) {
  if (path.empty() || path[0] != '~') return fs::path(path);
  // "~name/x" means another user's home in a shell; here it stays as written.
  if (path.size() > 1 && path[1] != '/') return fs::path(path);
  // Skips the slash as well, because joining an absolute path would discard home: "~/x" with home
  // /h gives /h/x.
  return fs::path(home) / path.substr(path.size() > 1 ? 2 : 1);
}

fs::path expand_home(const std::string& path) {
  const char* home = std::getenv("HOME");
  return expand_home(path, home ? home : "");
}

std::optional<ChangeStamp> change_stamp(const fs::path& path) {
  std::error_code error;
  auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return ChangeStamp{time, size};
}

std::string content_version(const fs::path& path, std::uint64_t writes) {
  std::string text = path.string();
  text += '#';
  text += std::to_string(writes);
  auto stamp = change_stamp(path);
  if (!stamp) return text + ":absent";
  text += ':';
  text += std::to_string(stamp->time.time_since_epoch().count());
  text += ':';
  text += std::to_string(stamp->size);
  return text;
}

}  // namespace nuvra
