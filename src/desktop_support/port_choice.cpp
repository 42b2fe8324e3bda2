/*
 * Finds a port by actually binding sockets, not by looking up which ports are in use. choose_port
 * tries its sources in order and stops at the first hit, with 0 meaning nothing chosen yet;
 * bind_loopback serves both the free test and the system-assigned fallback.
 */
#include "desktop_support/port_choice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"

namespace nuvra {

namespace {

// A bound (not listening) IPv4 socket on 127.0.0.1:port, or -1.
int bind_loopback(int port) {
  int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return -1;
  // Without address reuse, connections of an earlier run still in TIME_WAIT could make its port
  // look taken.
  int reuse = 1;
  ::setsockopt(socket_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket_fd);
    return -1;
  }
  // The caller now owns the descriptor and must close it.
  return socket_fd;
}

std::optional<int> remembered_port(const fs::path& file) {
  auto text = read_file(file);
  if (!text) return std::nullopt;
  return parse_remembered_port(*text);
}

void remember_port(const fs::path& file, int port) {
  try {
    write_file_atomic(file, std::to_string(port));
  } catch (const std::exception& error) {
    logger("desktop")->warn("could not remember the port: {}", error.what());
  }
}

}  // namespace

bool is_port_free(int port) {
  // Port 0 has to be refused here, because binding it succeeds on some other port.
  if (port <= 0 || port > 65535) return false;
  int socket_fd = bind_loopback(port);
  if (socket_fd < 0) return false;
  ::close(socket_fd);
  return true;
}

std::optional<int> os_assigned_port() {
  int socket_fd = bind_loopback(0);
  if (socket_fd < 0) return std::nullopt;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  std::optional<int> port;
  // The kernel picked the number during bind, so it must be read back before the socket is closed.
  if (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) port = ntohs(address.sin_port);
  ::close(socket_fd);
  return port;
}

std::optional<int> parse_remembered_port(std::string_view text) {
  std::string_view digits = trim_view(text);
  if (digits.empty()) return std::nullopt;
  int port = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // Parsing stops at the first non-digit, so "18600abc" leaves end short of the text's end; a
  // number too large for int sets error.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (port < LOWEST_REMEMBERED_PORT || port > HIGHEST_REMEMBERED_PORT) return std::nullopt;
  return port;
}

int choose_port(const fs::path& data_dir, const std::function<bool(int)>& is_free) {
  const fs::path file = data_dir / LAST_PORT_FILE;
  int chosen = 0;
  if (auto remembered = remembered_port(file); remembered && is_free(*remembered)) chosen = *remembered;
  for (int port = FIRST_PREFERRED_PORT; chosen == 0 && port < FIRST_PREFERRED_PORT + PREFERRED_PORT_COUNT; ++port) {
    if (is_free(port)) chosen = port;
  }
  if (chosen == 0) chosen = os_assigned_port().value_or(0);
  // A result of 0 is not written, so the file keeps its earlier content.
  if (chosen != 0) remember_port(file, chosen);
  return chosen;
}

}  // namespace nuvra
