/*
 * Exchanges raw bytes with a local server over TCP, with no HTTP client shaping the request.
 * raw_exchange runs the whole sequence of connecting, sending, reading and closing; a caller that
 * uses the steps separately owns the descriptor from connect_local and must close it.
 */
#include "support/raw_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace nuvra::testing {

int connect_local(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_text(int fd, const std::string& text) {
  // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising SIGPIPE,
  // which would end the test process.
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

namespace {

// Whether `received` holds a whole answer: its headers and, when they give a length, that
// many body bytes. The server may write the headers and the body in separate segments.
bool reply_complete(const std::string& received) {
  auto head_end = received.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  std::string head = received.substr(0, head_end);
  // Header names are case-insensitive, so the search runs on a lowercased copy.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto field = head.find("\r\ncontent-length:");
  // With no length given, the end of the headers counts as the end of the reply, and a body
  // arriving later is not waited for.
  if (field == std::string::npos) return true;
  // 17 is the length of "\r\ncontent-length:"; stoul skips the space after it and stops at the
  // line end.
  std::size_t length = std::stoul(head.substr(field + 17));
  // With 100 bytes of headers and a length of 5, the reply is complete at 100 + 4 + 5 = 109 bytes.
  return received.size() >= head_end + 4 + length;
}

}  // namespace

std::string read_reply(int fd, std::chrono::milliseconds timeout) {
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reply_complete(received)) {
    // Recomputed each round, so a peer sending a few bytes at a time cannot stretch the total wait
    // beyond the timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd descriptor{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&descriptor, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is a closed peer and a negative count an error; either way the bytes received so far
    // are returned.
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  return received;
}

std::string raw_exchange(int port, const std::string& request, std::chrono::milliseconds timeout) {
  int fd = connect_local(port);
  if (fd < 0) return {};
  std::string reply = send_text(fd, request) ? read_reply(fd, timeout) : std::string();
  ::close(fd);
  return reply;
}

}  // namespace nuvra::testing
