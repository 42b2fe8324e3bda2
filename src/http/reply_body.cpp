/*
 * Hands a reply's body to the HTTP library as a list of shared pieces, so large pieces are sent
 * without being joined, and gzips it when the configuration, content type, size and client all
 * allow. set_reply_body makes that choice and gets the compressed form from a process-wide cache;
 * set_provider then registers a callback through which the library pulls the bytes from
 * write_pieces. The callback owns the pieces, so they live until the library is done with the
 * response.
 */
#include "http/reply_body.h"

#include <zlib.h>

#include <mutex>
#include <stdexcept>

#include "core/text.h"

namespace nuvra {

namespace {

// Smaller bodies go out as they are, even to a client that accepts gzip.
constexpr std::size_t MIN_COMPRESSED_BYTES = 1024;
constexpr std::size_t COMPRESSED_CACHE_ENTRIES = 16;

// Matches by prefix, so a type with parameters such as "application/json; charset=utf-8" counts
// too.
bool is_compressible(const std::string& content_type) {
  std::string type = to_lower_ascii(content_type);
  return starts_with(type, "text/") || starts_with(type, "application/json") ||
         starts_with(type, "application/javascript") || starts_with(type, "image/svg+xml") ||
         starts_with(type, "application/manifest+json");
}

std::size_t total_size(const std::vector<SharedBytes>& parts) {
  std::size_t size = 0;
  for (const auto& part : parts) size += part->size();
  return size;
}

// The compressed forms of the last few shared bodies, keyed by the pieces themselves: an
// entry counts only while every piece it was made from is still alive and the same.
class CompressedCache {
 public:
  // Compression runs outside the lock so that a slow one does not hold up other requests. Two
  // threads that miss on the same body therefore both compress it and both add an entry; later
  // lookups find the earlier one first.
  SharedBytes get(const std::vector<SharedBytes>& parts) {
    {
      std::lock_guard lock(mutex_);
      for (const auto& entry : entries_) {
        if (matches(entry, parts)) return entry.compressed;
      }
    }
    auto compressed = std::make_shared<const std::string>(gzip_bytes(parts));
    std::lock_guard lock(mutex_);
    Entry entry;
    for (const auto& part : parts) {
      entry.keys.push_back(part.get());
      // A weak pointer, so the cache does not keep the original body in memory.
      entry.alive.push_back(part);
    }
    entry.compressed = compressed;
    // Drops the entry added longest ago, however often it was used. Entries whose pieces are gone
    // also stay until they reach the front.
    if (entries_.size() >= COMPRESSED_CACHE_ENTRIES) entries_.erase(entries_.begin());
    entries_.push_back(std::move(entry));
    return compressed;
  }

 private:
  struct Entry {
    std::vector<const std::string*> keys;
    std::vector<std::weak_ptr<const std::string>> alive;
    SharedBytes compressed;
  };
  // Compares addresses, not contents, so a lookup costs nothing per byte. An address could be
  // reused after its string is freed, hence the expired() test. Order counts: pieces {a, b} do not
  // match {b, a}.
  static bool matches(const Entry& entry, const std::vector<SharedBytes>& parts) {
    if (entry.keys.size() != parts.size()) return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (entry.keys[i] != parts[i].get() || entry.alive[i].expired()) return false;
    }
    return true;
  }

  std::mutex mutex_;  // guards entries_
  std::vector<Entry> entries_;
};

CompressedCache& compressed_cache() {
  static CompressedCache cache;
  return cache;
}

// Spans below this size are gathered and written together: a small write on its own would
// be a segment of its own on a TCP_NODELAY connection.
constexpr std::size_t GATHERED_PIECE_BYTES = 16 * 1024;

}  // namespace

// `offset` counts from the start of all the pieces laid end to end. With pieces of 10 and 20
// bytes, offset 12 and length 5, the first piece is skipped and 5 bytes are taken from position 2
// of the second. False means a write to the sink failed.
bool write_pieces(const std::vector<SharedBytes>& parts, std::size_t offset, std::size_t length,
                  httplib::DataSink& sink) {
  std::string gathered;
  auto flush = [&] {
    bool written = gathered.empty() || sink.write(gathered.data(), gathered.size());
    gathered.clear();
    return written;
  };
  std::size_t skipped = 0;
  for (const auto& part : parts) {
    if (length == 0) break;
    if (offset >= skipped + part->size()) {
      skipped += part->size();
      continue;
    }
    std::size_t start = offset - skipped;
    std::size_t count = std::min(part->size() - start, length);
    // A large span is written straight from its piece, after the gathered bytes so that the order
    // holds: 200 bytes, 50 KiB and 100 bytes become three writes.
    if (count < GATHERED_PIECE_BYTES) {
      gathered.append(part->data() + start, count);
    } else if (!flush() || !sink.write(part->data() + start, count)) {
      return false;
    }
    offset += count;
    length -= count;
    skipped += part->size();
  }
  return flush();
}

namespace {

void set_provider(httplib::Response& response, std::vector<SharedBytes> parts, const std::string& content_type) {
  std::size_t size = total_size(parts);
  // With no bytes to provide, a plain empty body carries the content type.
  if (size == 0) {
    response.set_content("", content_type);
    return;
  }
  // A content provider of known length is written as it is: the library compresses only
  // bodies it holds itself.
  response.set_content_provider(
      size, content_type, [parts = std::move(parts)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return write_pieces(parts, offset, length, sink);
      });
}

}  // namespace

// Compression is off unless the variable says gzip; case and surrounding spaces are ignored.
AnswerCompression answer_compression(const Config& config) {
  auto found = config.environment.find("NUVRA_HTTP_COMPRESSION");
  if (found != config.environment.end() && to_lower_ascii(trim(found->second)) == "gzip") return AnswerCompression::gzip;
  return AnswerCompression::off;
}

// The first gzip item decides: "br, gzip;q=0.5" gives true, "gzip;q=0" gives false. A "*" item is
// not taken as gzip.
bool accepts_gzip(const std::string& accept_encoding) {
  for (const auto& item : split(accept_encoding, ',')) {
    auto pieces = split(item, ';');
    if (pieces.empty() || to_lower_ascii(trim(pieces[0])) != "gzip") continue;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      std::string parameter = to_lower_ascii(trim(pieces[i]));
      if (parameter == "q=0" || parameter == "q=0.0" || parameter == "q=0.00" || parameter == "q=0.000") return false;
    }
    return true;
  }
  return false;
}

std::string gzip_bytes(const std::vector<SharedBytes>& parts) {
  z_stream stream{};
  // Adding 16 to the window size of 15 bits asks zlib for a gzip wrapper instead of its own.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip: cannot start");
  }
  std::string out;
  // Sized for the worst case up front, so the loop has no need to grow the output between pieces.
  out.resize(deflateBound(&stream, static_cast<uLong>(total_size(parts))) + 64);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(parts[i]->data()));
    stream.avail_in = static_cast<uInt>(parts[i]->size());
    // Finishing only on the last piece makes all of them one gzip stream.
    int flush = i + 1 == parts.size() ? Z_FINISH : Z_NO_FLUSH;
    int result = deflate(&stream, flush);
    // Z_FINISH without Z_STREAM_END means the stream is incomplete. The zlib state is freed by
    // hand because the throw would not do it.
    if (result == Z_STREAM_ERROR || (flush == Z_FINISH && result != Z_STREAM_END)) {
      deflateEnd(&stream);
      throw std::runtime_error("gzip: compression failed");
    }
  }
  // The loop did not run, so the stream is finished here to give a valid gzip of nothing.
  if (parts.empty()) deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void set_reply_body(const httplib::Request& request, Reply& reply, httplib::Response& response,
                    AnswerCompression compression) {
  std::vector<SharedBytes> parts = std::move(reply.parts);
  // A body wrapped here gets a new address, so its compressed form is not found again; replies
  // that bring shared parts can hit the cache.
  if (parts.empty()) parts.push_back(std::make_shared<const std::string>(std::move(reply.body)));
  if (compression == AnswerCompression::gzip && is_compressible(reply.content_type)) {
    // Set even when this answer stays uncompressed, because another client's header could change
    // the form and shared caches must keep them apart.
    response.set_header("Vary", "Accept-Encoding");
    if (total_size(parts) >= MIN_COMPRESSED_BYTES && accepts_gzip(request.get_header_value("Accept-Encoding"))) {
      parts = {compressed_cache().get(parts)};
      response.set_header("Content-Encoding", "gzip");
    }
  }
  set_provider(response, std::move(parts), reply.content_type);
}

void send_body_uncompressed(httplib::Response& response) {
  // Also leaves alone a response whose body is already a provider, since that keeps `body` empty.
  if (response.body.empty()) return;
  std::string content_type = response.get_header_value("Content-Type");
  // set_provider adds the type again, and the header map can hold a name twice.
  response.headers.erase("Content-Type");
  auto body = std::make_shared<const std::string>(std::move(response.body));
  response.body.clear();
  set_provider(response, {body}, content_type);
}

}  // namespace nuvra
