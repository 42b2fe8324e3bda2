/*
 * Checks how a reply's body travels: whether it is gzipped, how its pieces are grouped into
 * writes, and that the bytes arrive whole. Routes registered for these tests serve bodies made of
 * shared pieces as well as plain Json, and the HTTP tests fetch them from a TestApp without
 * undoing any compression. Expected bodies are built from the same helpers the routes use, so a
 * change to the test data reaches both sides. The remaining tests call write_pieces, accepts_gzip
 * and gzip_bytes directly, with no server between.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "http/reply_body.h"
#include "http/router.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// Gives 4690 bytes: 10 entries of 10, 90 of 11 and 300 of 12. The repetition lets gzip bring it
// below half its size, and the text has no quote or backslash, so it can sit unescaped between the
// head and tail pieces.
std::string large_text() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "holding-" + std::to_string(i) + ";";
  return text;
}

// Head, middle and tail join into one JSON object. Each is built once and returned by reference,
// so the route and the tests use the same strings.
const SharedBytes& shared_head() {
  static const SharedBytes bytes = std::make_shared<const std::string>("{\"list\":\"");
  return bytes;
}
const SharedBytes& shared_middle() {
  static const SharedBytes bytes = std::make_shared<const std::string>(large_text());
  return bytes;
}
const SharedBytes& shared_tail() {
  static const SharedBytes bytes = std::make_shared<const std::string>("\"}");
  return bytes;
}

// Pieces of every size class around the gathering threshold, small ones on both sides of
// large ones and two large ones in a row, each piece's bytes distinct from its neighbours'.
std::vector<SharedBytes> mixed_pieces() {
  static const std::vector<SharedBytes> pieces = [] {
    std::vector<SharedBytes> list;
    // 16 * 1024 is the gathering threshold: the piece one byte below it is joined with its small
    // neighbour, the piece exactly at it is written alone. The expected writes further down are
    // worked out from this list, so the two change together.
    const std::size_t sizes[] = {9, 1, 0, 40000, 2, 16 * 1024 - 1, 16 * 1024, 70000, 3};
    char letter = 'a';
    for (std::size_t size : sizes) {
      std::string bytes;
      for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(letter + i % 7);
      list.push_back(std::make_shared<const std::string>(std::move(bytes)));
      // Start letters run a, d, g, j, m, p and then a again. Neighbours therefore differ at each
      // position, "abcdefg" beside "defghij", and swapped or misplaced pieces show up in a
      // comparison.
      letter = static_cast<char>(letter == 'p' ? 'a' : letter + 3);
    }
    return list;
  }();
  return pieces;
}

std::string joined(const std::vector<SharedBytes>& pieces) {
  std::string all;
  for (const auto& piece : pieces) all += *piece;
  return all;
}

// The piece and large routes carry the same long text, one through Reply::shared and one as Json,
// so both ways of answering are tested for compression.
void mount_body_routes(Router& router, App&) {
  router.get("/api/test/mixed", [](RequestContext&) { return Reply::shared(mixed_pieces(), "application/json"); });
  router.get("/api/test/pieces", [](RequestContext&) {
    return Reply::shared({shared_head(), shared_middle(), shared_tail()}, "application/json");
  });
  router.get("/api/test/small", [](RequestContext&) { return Json{{"ok", true}}; });
  router.get("/api/test/large", [](RequestContext&) { return Json{{"text", large_text()}}; });
}
// Constructing this object registers the group, which is why no test mounts the routes itself. The
// name must stay unique, as build_router throws on a repeated one.
const RouteGroupRegistration body_routes(90, "test-bodies", mount_body_routes);

std::string gunzip(const std::string& compressed) {
  z_stream stream{};
  // 15 is the largest window and the added 16 makes zlib accept only a gzip wrapper, so a body in
  // zlib or raw deflate format fails here.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int result = Z_OK;
  // Runs while inflate makes progress. Truncated input ends the loop with an error code instead of
  // spinning, and the check for Z_STREAM_END then reports it.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

// Any method other than HEAD is sent as GET, and an empty `accept_encoding` adds no header.
httplib::Result get_raw(const TestApp& test, const std::string& path, const std::string& accept_encoding,
                        const std::string& method = "GET") {
  auto client = test.client();
  client.set_decompress(false);  // the bytes as they travelled
  httplib::Headers headers;
  if (!accept_encoding.empty()) headers.emplace("Accept-Encoding", accept_encoding);
  if (method == "HEAD") return client.Head(path.c_str(), headers);
  return client.Get(path.c_str(), headers);
}

const char* const ENCODINGS[] = {"gzip, deflate, br", "br", "gzip", "deflate", ""};

TEST(ReplyBody, LoopbackAnswersTravelUncompressedWhateverTheClientAccepts) {
  TestApp test;
  std::string pieces = *shared_head() + *shared_middle() + *shared_tail();
  for (const char* encoding : ENCODINGS) {
    for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
             {"/api/test/pieces", pieces}, {"/api/test/large", dump_json(Json{{"text", large_text()}})}}) {
      auto reply = get_raw(test, path, encoding);
      ASSERT_TRUE(reply) << path;
      EXPECT_FALSE(reply->has_header("Content-Encoding")) << path << " [" << encoding << "]";
      // Without compression the answer does not depend on Accept-Encoding, so it must not claim to
      // vary by it.
      EXPECT_FALSE(reply->has_header("Vary")) << path;
      EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
      EXPECT_EQ(reply->body, expected) << path << " [" << encoding << "]";
    }
  }
  // HEAD must announce the length GET would send, here 9 + 4690 + 2 = 4701, while carrying no
  // body.
  auto head = get_raw(test, "/api/test/pieces", "gzip, deflate, br", "HEAD");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(pieces.size()));
}

TEST(ReplyBody, WithCompressionOnLargeBodiesGoGzippedOnceToClientsThatAcceptIt) {
  TestAppOptions options;
  options.environment["NUVRA_HTTP_COMPRESSION"] = "gzip";
  TestApp test(options);
  std::string pieces = *shared_head() + *shared_middle() + *shared_tail();
  struct Case {
    const char* path;
    const char* accept_encoding;
    bool compressed;
  };
  // Only gzip is ever produced, so a client offering just br gets plain bytes, as does one that
  // rules gzip out with q=0. The small body stays plain even for a willing client, and the token
  // matches in any case.
  const Case cases[] = {
      {"/api/test/pieces", "gzip, deflate, br", true}, {"/api/test/pieces", "gzip", true},
      {"/api/test/pieces", "br", false},               {"/api/test/pieces", "gzip;q=0, br", false},
      {"/api/test/pieces", "", false},                 {"/api/test/small", "gzip, deflate, br", false},
      {"/api/test/large", "GZIP", true},
  };
  for (const auto& each : cases) {
    auto reply = get_raw(test, each.path, each.accept_encoding);
    ASSERT_TRUE(reply) << each.path;
    // Expected on plain answers too: a cache must know that another client could get a different
    // form of the same path.
    EXPECT_EQ(reply->get_header_value("Vary"), "Accept-Encoding") << each.path;
    EXPECT_EQ(reply->has_header("Content-Encoding"), each.compressed) << each.path << " [" << each.accept_encoding << "]";
    // Unpacked exactly once, so a body gzipped twice would not match the expected text.
    std::string body = each.compressed ? gunzip(reply->body) : reply->body;
    if (std::string(each.path) == "/api/test/pieces") {
      EXPECT_EQ(body, pieces);
    } else if (std::string(each.path) == "/api/test/large") {
      EXPECT_EQ(*parse_json(body), (Json{{"text", large_text()}}));
    }
    if (each.compressed) {
      EXPECT_LT(reply->body.size(), body.size() / 2);
    }
  }
}

TEST(ReplyBody, PiecesOfEverySizeArriveWholeAndInOrder) {
  TestApp test;
  auto reply = get_raw(test, "/api/test/mixed", "gzip, deflate, br");
  ASSERT_TRUE(reply);
  // The length covers all nine pieces, 142782 bytes, with the empty one adding nothing.
  EXPECT_EQ(reply->get_header_value("Content-Length"), std::to_string(joined(mixed_pieces()).size()));
  EXPECT_EQ(reply->body, joined(mixed_pieces()));
}

// The writer is asked for any span of the pieces; it gathers runs of small spans into one
// write and writes each large span as one write of the piece's own bytes.
TEST(ReplyBody, PieceWriterWritesTheAskedSpanWithSmallPiecesGathered) {
  const auto& pieces = mixed_pieces();
  std::string all = joined(pieces);
  const std::size_t large = 16 * 1024;
  struct Case {
    std::size_t offset;
    std::size_t length;
    std::vector<std::size_t> writes;  // sizes, in order
  };
  // Offsets follow from the piece sizes. The first run is 9 + 1 + 0 = 10 bytes, so the 40000-byte
  // piece starts at 10 and the next run at 40010. Asking for 40006 bytes from 5 takes the 5 left
  // of the first run, the large piece, and 1 byte of the 2-byte piece. A gathered run may itself
  // exceed the threshold, as 2 + 16383 does.
  const Case cases[] = {
      {0, all.size(), {10, 40000, 2 + large - 1, large, 70000, 3}},
      {3, 7, {7}},                         // inside the first small run
      {5, 40006, {5, 40000, 1}},           // small run, a large piece, into the next run
      {10, 40000, {40000}},                // exactly one large piece
      {20, 100, {100}},                    // a short span of a large piece counts as small
      {40010, 2 + large - 1 + large, {2 + large - 1, large}},  // a run, then a whole large piece
      {all.size() - 1, 1, {1}},            // the last byte
      {all.size(), 0, {}},                 // nothing
  };
  for (const auto& each : cases) {
    std::vector<std::size_t> sizes;
    std::string written;
    httplib::DataSink sink;
    // Stands in for the connection and records the size of each write beside its bytes, since the
    // right bytes alone would not show how they were grouped. Returning true tells the writer to
    // go on.
    sink.write = [&](const char* data, std::size_t length) {
      sizes.push_back(length);
      written.append(data, length);
      return true;
    };
    EXPECT_TRUE(write_pieces(pieces, each.offset, each.length, sink));
    EXPECT_EQ(written, all.substr(each.offset, each.length)) << each.offset << "+" << each.length;
    EXPECT_EQ(sizes, each.writes) << each.offset << "+" << each.length;
  }
  // A connection that fails mid-answer stops the writer at once.
  int calls = 0;
  httplib::DataSink failing;
  // The first write succeeds and the second fails, so a count of exactly 2 shows that nothing was
  // tried after the failure.
  failing.write = [&](const char*, std::size_t) { return ++calls < 2; };
  EXPECT_FALSE(write_pieces(pieces, 0, all.size(), failing));
  EXPECT_EQ(calls, 2);
}

TEST(ReplyBody, AcceptEncodingAdmitsGzipOnlyAsAToken) {
  // Case, surrounding spaces and a non-zero q do not matter, but the whole token does: x-gzip2
  // contains the word and is still refused.
  const std::pair<const char*, bool> cases[] = {
      {"gzip", true},        {"gzip, deflate, br", true}, {" GZip ;q=0.5", true}, {"br, gzip;q=1", true},
      {"gzip;q=0", false},   {"br", false},               {"x-gzip2", false},     {"", false},
      {"deflate, br", false},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(accepts_gzip(value), expected) << "[" << value << "]";
}

TEST(ReplyBody, GzipOfPiecesIsTheirConcatenation) {
  std::vector<SharedBytes> parts = {shared_head(), shared_middle(), std::make_shared<const std::string>(""), shared_tail()};
  EXPECT_EQ(gunzip(gzip_bytes(parts)), *shared_head() + *shared_middle() + *shared_tail());
  // An empty list must still give a complete gzip stream, because gunzip also checks that the
  // stream reaches its end.
  EXPECT_EQ(gunzip(gzip_bytes({})), "");
}

}  // namespace
}  // namespace nuvra::testing
