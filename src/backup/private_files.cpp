/*
 * Writes files so that the final name shows either the old or the finished content, and gives
 * callers temporary storage that cleans up after itself. Each class creates its file or folder in
 * the constructor and releases it in the destructor, so an exception in between still triggers the
 * clean-up. A PrivateFile is constructed, written and committed in that order, and only commit
 * changes the destination. Failed system calls mostly surface as exceptions built from errno;
 * destructors and best-effort steps stay silent.
 */
#include "backup/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/random.h"

namespace nuvra::backup {

namespace {

// Reads errno, so call it straight after the failed system call. The message names the file
// without its folder.
std::runtime_error system_error(const std::string& what, const fs::path& path) {
  return std::runtime_error(what + " " + path.filename().string() + ": " + std::strerror(errno));
}

void write_all(int fd, const char* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    // write may take fewer bytes than offered: if 600 of 1000 are taken, the next round offers the
    // last 400. EINTR means a signal came before any byte was taken, so the same piece is tried
    // again.
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw system_error("cannot write", path);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Flushing the folder makes a rename in it survive a crash. A folder that cannot be opened is
// skipped, as the file is already in place by then.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A name part no other writer picks: 6 characters from the secure random source.
std::string unique_part() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static SystemRandom random;
  std::string part;
  // Byte 40 gives 40 % 36 = 4, the letter e.
  for (std::uint8_t byte : random.bytes(6)) part += alphabet[byte % 36];
  return part;
}

int create_exclusive(const fs::path& path) {
  // O_EXCL turns an existing name, a link included, into EEXIST, which the constructors below
  // answer with a new name.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

// ---- PrivateFile ----

PrivateFile::PrivateFile(fs::path destination) : destination_(std::move(destination)) {
  // Only a name already taken leads to another try, up to 16 in all; any other error ends the loop
  // and is thrown.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    // Staying in the destination's folder keeps both names on one file system, which rename needs.
    temporary_ = destination_;
    // Appended piece by piece: GCC 12 reports a false -Warray-bounds for "literal" + temporary.
    temporary_ += ".";
    temporary_ += unique_part();
    temporary_ += ".tmp";
    fd_ = create_exclusive(temporary_);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) throw system_error("cannot create", temporary_);
}

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) ::close(fd_);
  // A commit that threw leaves committed_ false, so its temporary is removed too.
  if (!committed_) ::unlink(temporary_.c_str());
}

void PrivateFile::write(const char* data, std::size_t size) {
  if (fd_ < 0) throw std::runtime_error("write after commit");
  write_all(fd_, data, size, temporary_);
  size_ += size;
}

void PrivateFile::commit(std::optional<Instant> modified) {
  // The content must reach the disk before the rename, or a crash could leave the final name on a
  // partial file.
  if (::fsync(fd_) != 0) throw system_error("cannot flush", temporary_);
  if (modified) {
    auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(modified->time_since_epoch()).count();
    timespec times[2];
    // 1500000000 ns becomes 1 s and 500000000 ns; access and modification time get the same value.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(since_epoch / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(since_epoch % 1000000000);
    ::futimens(fd_, times);
  }
  ::close(fd_);
  // Cleared before the rename, so that if it fails the destructor does not close the descriptor
  // again.
  fd_ = -1;
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) throw system_error("cannot replace", destination_);
  committed_ = true;
  sync_folder(destination_.parent_path().empty() ? fs::path(".") : destination_.parent_path());
}

// ---- TempFile ----

TempFile::TempFile(const std::string& prefix, const std::string& suffix, std::optional<fs::path> folder) {
  fs::path base = folder ? *folder : fs::temp_directory_path();
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    path_ = base / (prefix + unique_part() + suffix);
    fd_ = create_exclusive(path_);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) throw system_error("cannot create", path_);
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ignored;
  fs::remove(path_, ignored);
}

void TempFile::write(const char* data, std::size_t size) {
  if (fd_ < 0) throw std::runtime_error("write after close");
  write_all(fd_, data, size, path_);
}

void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  // With -1 a second close does nothing and write throws; the file itself stays until destruction.
  fd_ = -1;
}

// ---- TempFolder ----

TempFolder::TempFolder(const fs::path& parent, const std::string& prefix) {
  fs::create_directories(parent);
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's, so it needs a writable copy ending in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw system_error("cannot create", fs::path(pattern));
  path_ = buffer.data();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// ---- reading ----

void read_in_chunks(const fs::path& path, const ByteSink& sink, std::uint64_t offset,
                    std::optional<std::uint64_t> length) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw system_error("cannot open", path);
  std::vector<char> buffer(CHUNK_SIZE);
  // Without a length, the end of the file stops the loop. For 300000 bytes, full reads ask for
  // 262144 and then 37856. A file shorter than the length ends early without an error.
  std::uint64_t left = length ? *length : UINT64_MAX;
  try {
    if (offset && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) throw system_error("cannot seek", path);
    while (left > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      ssize_t got = ::read(fd, buffer.data(), want);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw system_error("cannot read", path);
      }
      if (got == 0) break;
      // The buffer is reused, so the sink must be done with the bytes when it returns.
      sink(buffer.data(), static_cast<std::size_t>(got));
      left -= static_cast<std::uint64_t>(got);
    }
  } catch (...) {
    ::close(fd);
    // Exceptions from the sink pass through here as well, after the descriptor is closed.
    throw;
  }
  ::close(fd);
}

std::string read_prefix(const fs::path& path, std::size_t count) {
  std::string prefix(count, '\0');
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::size_t got = std::fread(prefix.data(), 1, count, file);
  std::fclose(file);
  prefix.resize(got);
  return prefix;
}

void ensure_private_folder(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return;
  // Parents get default permissions; only the last folder is made with 0700, and an existing one
  // keeps its mode.
  if (!folder.parent_path().empty()) fs::create_directories(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw system_error("cannot create folder", folder);
}

}  // namespace nuvra::backup
