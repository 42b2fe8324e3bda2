// The send buffer of the server's sockets.
//
// Contract: ask_for_large_send_buffer(socket) sets SEND_BUFFER_BYTES on the socket only
// when the kernel grants that size whole (net.core.wmem_max allows it). A size the kernel
// caps would still switch off its own growth of the buffer (up to net.ipv4.tcp_wmem's
// largest, 4 MB by default), and the stock cap of about 200 KB would leave large answers
// slower than with no setting at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nuvra {

constexpr int SEND_BUFFER_BYTES = 4 << 20;

// Whether a send buffer of `bytes` is granted under the cap read from `wmem_max_text`
// (the text of /proc/sys/net/core/wmem_max; an unreadable one grants nothing).
bool send_buffer_granted(int bytes, const std::optional<std::string>& wmem_max_text);

void ask_for_large_send_buffer(int socket);

}  // namespace nuvra
