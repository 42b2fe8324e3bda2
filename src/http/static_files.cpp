/*
 * Turns a request path into a reply from the front-end folder. serve_static decodes the path,
 * rebuilds it segment by segment, resolves it on disk and checks that the result still lies under
 * the root before it takes the bytes from a cache shared by the whole process. The content type
 * follows the resolved file, while the cache headers follow the path as requested.
 */
#include "http/static_files.h"

#include <map>
#include <mutex>

#include "core/files.h"
#include "core/text.h"

namespace nuvra {

namespace {

bool holds_index(const fs::path& folder) {
  // The error_code overloads make a missing or unreadable folder count as "no index" instead of
  // throwing.
  std::error_code error;
  return fs::is_directory(folder, error) && fs::is_regular_file(folder / "index.html", error);
}

void add_cache_headers(Reply& reply, const std::string& request_path) {
  // Pages name the hashed assets, so a stale page would ask for files a newer build no longer has.
  // "/" and "/index.html" are not stored, "/assets/app.js" is kept for a year, and "/favicon.ico"
  // gets no header from here.
  if (request_path == "/" || ends_with(request_path, ".html") || ends_with(request_path, "/")) {
    reply.headers.emplace_back("Cache-Control", "no-cache, no-store, must-revalidate");
    reply.headers.emplace_back("Pragma", "no-cache");
  } else if (starts_with(request_path, "/assets/")) {
    reply.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  }
}

// The files' bytes stay in memory while the file is unchanged (same size and modification
// time), so an asset is read once and its bytes are shared by every answer that sends it.
class FileBytesCache {
 public:
  SharedBytes get(const fs::path& file) {
    std::error_code error;
    // Size and time are taken before the read. If the file changes in between, the entry carries
    // the old stamp, so the next call sees a mismatch and reads again.
    auto size = fs::file_size(file, error);
    if (error) return nullptr;
    auto modified = fs::last_write_time(file, error);
    if (error) return nullptr;
    {
      // The lock is dropped before the disk read so that a slow file does not hold up hits on
      // others. Two threads that miss together both read, and the later one's entry stays.
      std::lock_guard lock(mutex_);
      auto found = entries_.find(file);
      if (found != entries_.end() && found->second.size == size && found->second.modified == modified) {
        return found->second.bytes;
      }
    }
    auto content = read_file(file);
    if (!content) return nullptr;
    auto bytes = std::make_shared<const std::string>(std::move(*content));
    std::lock_guard lock(mutex_);
    // A full cache is emptied at once; answers still being sent keep their bytes through the
    // shared pointer.
    if (entries_.size() >= MAX_ENTRIES) entries_.clear();
    entries_[file] = Entry{size, modified, bytes};
    return bytes;
  }

 private:
  static constexpr std::size_t MAX_ENTRIES = 256;
  struct Entry {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    SharedBytes bytes;
  };
  std::mutex mutex_;  // guards entries_
  std::map<fs::path, Entry> entries_;
};

FileBytesCache& file_bytes_cache() {
  static FileBytesCache cache;
  return cache;
}

}  // namespace

std::optional<fs::path> find_frontend_dir(const Config& config, const fs::path& executable_dir) {
  if (config.frontend_dir_override) {
    // An override is final: without an index.html it gives nullopt, not one of the folders below.
    if (holds_index(*config.frontend_dir_override)) return config.frontend_dir_override;
    return std::nullopt;
  }
  for (const fs::path& candidate : {executable_dir / "frontend_dist", executable_dir / ".." / "share" / "nuvra" / "frontend_dist",
                                    config.source_root / "build" / "frontend_dist"}) {
    if (holds_index(candidate)) return fs::weakly_canonical(candidate);
  }
  return std::nullopt;
}

std::string mime_type_for(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".map", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".ico", "image/x-icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".ttf", "font/ttf"}, {".txt", "text/plain; charset=utf-8"}, {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"},
  };
  auto found = types.find(to_lower_ascii(file.extension().string()));
  return found == types.end() ? "application/octet-stream" : found->second;
}

std::optional<Reply> serve_static(const fs::path& root, const std::string& request_path) {
  // Decoding comes first, so that "%2e%2e" reaches the segment check as "..".
  std::string decoded = percent_decode(request_path);
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return std::nullopt;
  fs::path relative;
  for (const auto& segment : split(decoded, '/')) {
    // Skipping empty segments keeps the path relative: "//a/./b" becomes a/b, and "/" leaves the
    // root itself, which is answered with its index.html.
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return std::nullopt;
    relative /= segment;
  }
  std::error_code error;
  fs::path canonical_root = fs::canonical(root, error);
  if (error) return std::nullopt;
  fs::path target = canonical_root / relative;
  if (fs::is_directory(target, error)) target /= "index.html";
  fs::path resolved = fs::canonical(target, error);
  if (error || !fs::is_regular_file(resolved, error)) return std::nullopt;
  // The comparison goes by path components, not by text prefix. With root /srv/ui, a link that
  // resolves to /srv/ui2/x gives ../ui2/x and is refused.
  auto inside = resolved.lexically_relative(canonical_root);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  auto content = file_bytes_cache().get(resolved);
  if (!content) return std::nullopt;
  Reply reply = Reply::shared({content}, mime_type_for(resolved));
  add_cache_headers(reply, request_path);
  return reply;
}

}  // namespace nuvra
