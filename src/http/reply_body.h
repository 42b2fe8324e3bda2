// How an answer's bytes reach the connection.
//
// Contract:
// - By default every body is sent as it is, uncompressed, from the bytes the handler gave
//   (a content provider over the shared pieces: no copy into the answer). On the loopback
//   link compressing costs far more time than the bytes it saves.
// - With compression on (NUVRA_HTTP_COMPRESSION=gzip, for a server reached over a slower
//   link), a text or JSON body of 1 KiB or more goes out gzip-compressed at the fastest
//   level to a request that accepts gzip, with `Vary: Accept-Encoding`. The compressed
//   form of shared bytes is made once and reused while those bytes live.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "http/router.h"

namespace nuvra {

enum class AnswerCompression { off, gzip };

AnswerCompression answer_compression(const Config& config);

// Moves the reply's body (or its pieces) into `response` with its content type.
void set_reply_body(const httplib::Request& request, Reply& reply, httplib::Response& response,
                    AnswerCompression compression);

// The same for a body already set on a response (`response.body`): sent uncompressed
// whatever the request accepts. For test doubles of outside services on 127.0.0.1.
void send_body_uncompressed(httplib::Response& response);

// Writes bytes [offset, offset + length) of the pieces taken one after another to `sink`:
// a span of 16 KiB or more of one piece as one write straight from its shared bytes, runs
// of smaller spans gathered into one write. False once a write fails.
bool write_pieces(const std::vector<SharedBytes>& parts, std::size_t offset, std::size_t length,
                  httplib::DataSink& sink);

// Whether an Accept-Encoding value admits gzip (a "gzip" token without q=0).
bool accepts_gzip(const std::string& accept_encoding);

// gzip stream of the pieces one after another, at the fastest level.
std::string gzip_bytes(const std::vector<SharedBytes>& parts);

}  // namespace nuvra
