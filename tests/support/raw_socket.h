// Plain TCP to the test server, for requests an HTTP client library will not send (two
// Host headers, headers that never end, a body without Content-Length).
#pragma once

#include <chrono>
#include <string>

namespace nuvra::testing {

// A connected socket to 127.0.0.1:port, or -1.
int connect_local(int port);
// Sends all of `text`; false when the peer has gone.
bool send_text(int fd, const std::string& text);
// Reads until the whole answer has arrived (headers and a body of the length they give),
// the peer closes or `timeout` passes.
std::string read_reply(int fd, std::chrono::milliseconds timeout);
// One request on a new connection; what came back (see read_reply) or "".
std::string raw_exchange(int port, const std::string& request, std::chrono::milliseconds timeout);

}  // namespace nuvra::testing
