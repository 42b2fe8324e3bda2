/*
 * Raises a socket's send buffer when the kernel's cap, read from /proc once per process, covers
 * the whole size.
 */
#include "http/send_buffer.h"

#include <sys/socket.h>

#include <charconv>

#include "core/files.h"

namespace nuvra {

bool send_buffer_granted(int bytes, const std::optional<std::string>& wmem_max_text) {
  if (!wmem_max_text) return false;
  std::int64_t cap = 0;
  const char* begin = wmem_max_text->data();
  auto [end, error] = std::from_chars(begin, begin + wmem_max_text->size(), cap);
  // Parsing stops at the first non-digit, so "212992\n" gives 212992, which is below 4194304 and
  // is refused.
  return error == std::errc() && end != begin && cap >= bytes;
}

void ask_for_large_send_buffer(int socket) {
  static const bool granted = send_buffer_granted(SEND_BUFFER_BYTES, read_file("/proc/sys/net/core/wmem_max"));
  if (!granted) return;
  int size = SEND_BUFFER_BYTES;
  setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

}  // namespace nuvra
