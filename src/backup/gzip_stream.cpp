/*
 * Unpacks and packs gzip data piece by piece; only gzip_file holds a whole result in memory.
 * Gunzip takes input in any split and pushes output to its sink. finish must follow the last feed,
 * since only it notices a stream that stops early. Both gunzip helpers drive that sequence, one
 * from a file and one from memory.
 */
#include "backup/gzip_stream.h"

#include <zlib.h>

#include <vector>

#include "backup/refusal.h"

namespace nuvra::backup {

struct Gunzip::State {
  z_stream stream{};
  bool in_member = false;
};

Gunzip::Gunzip(ByteSink sink, std::uint64_t limit) : state_(new State), sink_(std::move(sink)), limit_(limit) {
  // 31 is the largest window (15) plus 16, which makes zlib accept the gzip wrapper only. A
  // destructor does not run when its constructor throws, so the state is freed here.
  if (inflateInit2(&state_->stream, 31) != Z_OK) {
    delete state_;
    throw std::runtime_error("inflateInit2 failed");
  }
}

Gunzip::~Gunzip() {
  inflateEnd(&state_->stream);
  delete state_;
}

void Gunzip::feed(const char* data, std::size_t size) {
  z_stream& stream = state_->stream;
  std::vector<char> out(CHUNK_SIZE);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream.avail_in = static_cast<uInt>(size);
  while (stream.avail_in > 0) {
    // Set before inflating, so a stream cut inside its header already counts as unfinished.
    state_->in_member = true;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      refuse(400, messages::DAMAGED, "backup_damaged");
    }
    std::size_t produced = out.size() - stream.avail_out;
    if (produced > 0) {
      written_ += produced;
      // Checked before the sink runs, so the sink gets at most limit_ bytes; output of exactly
      // limit_ bytes passes.
      if (written_ > limit_) refuse(400, messages::PAYLOAD_TOO_LARGE, "backup_payload_too_large");
      sink_(out.data(), produced);
    }
    if (result == Z_STREAM_END) {
      // Concatenated members: the next one starts with a fresh header.
      state_->in_member = false;
      // The reset leaves next_in and avail_in alone, so the loop goes on with the bytes after the
      // trailer.
      inflateReset(&stream);
    } else if (result == Z_BUF_ERROR && produced == 0) {
      // No progress was possible; another round would spin on the same input.
      break;
    }
  }
}

void Gunzip::finish() {
  if (state_->in_member) refuse(400, messages::DAMAGED, "backup_damaged");
}

std::uint64_t gunzip_file(const fs::path& source, const ByteSink& sink, std::uint64_t limit) {
  Gunzip gunzip(sink, limit);
  read_in_chunks(source, [&](const char* data, std::size_t size) { gunzip.feed(data, size); });
  gunzip.finish();
  return gunzip.written();
}

std::uint64_t gunzip_bytes(std::string_view compressed, const ByteSink& sink, std::uint64_t limit) {
  Gunzip gunzip(sink, limit);
  // 600000 bytes go in as 262144, 262144 and 75712.
  for (std::size_t offset = 0; offset < compressed.size(); offset += CHUNK_SIZE) {
    std::size_t size = std::min(CHUNK_SIZE, compressed.size() - offset);
    gunzip.feed(compressed.data() + offset, size);
  }
  gunzip.finish();
  return gunzip.written();
}

std::string gzip_file(const fs::path& source) {
  z_stream stream{};
  // windowBits 31: a gzip wrapper whose header has no name and time 0 unless one is set.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string compressed;
  std::vector<char> out(CHUNK_SIZE);
  // Room left in `out` means deflate has taken all its input, so the reader may reuse its buffer.
  // Z_FINISH goes on until Z_STREAM_END, when the trailer is written.
  auto pump = [&](int flush) {
    int result;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      result = deflate(&stream, flush);
      compressed.append(out.data(), out.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  };
  try {
    read_in_chunks(source, [&](const char* data, std::size_t size) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      stream.avail_in = static_cast<uInt>(size);
      pump(Z_NO_FLUSH);
    });
    stream.next_in = nullptr;
    stream.avail_in = 0;
    pump(Z_FINISH);
  } catch (...) {
    // z_stream has no destructor, so a failed read must release zlib's buffers here.
    deflateEnd(&stream);
    throw;
  }
  deflateEnd(&stream);
  return compressed;
}

}  // namespace nuvra::backup
