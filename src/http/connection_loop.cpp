#include "http/connection_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace nuvra {

namespace {

constexpr std::size_t READ_BUFFER_BYTES = 4096;
constexpr std::size_t HELD_WRITE_BYTES = 4096;

int to_milliseconds(time_t seconds, time_t microseconds) {
  return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

// Whether `sock` became ready for `events` (or failed, which the next call reports) within
// `timeout_ms`; a signal does not lengthen the wait.
bool wait_for(socket_t sock, short events, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd descriptor{sock, events, 0};
    int ready = ::poll(&descriptor, 1, timeout_ms);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    timeout_ms = static_cast<int>(left);
  }
}

void describe(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  } else {
    port = -1;
  }
  ip = text;
}

// The stream one connection's requests are read from and answered on (see the contract).
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, int read_timeout_ms, int write_timeout_ms)
      : sock_(sock), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {
    held_.reserve(HELD_WRITE_BYTES);
  }

  bool has_buffered_input() const { return begin_ < end_; }

  bool is_readable() const override { return has_buffered_input() || wait_for(sock_, POLLIN, read_timeout_ms_); }
  // A failed write is what tells a gone peer here; the next write reports it.
  bool is_writable() const override { return !write_failed_; }

  ssize_t read(char* into, size_t size) override {
    if (!has_buffered_input()) {
      if (!flush()) return -1;  // the client may be waiting for it (100 Continue)
      if (size >= READ_BUFFER_BYTES) return receive(into, size);
      ssize_t received = receive(buffer_, READ_BUFFER_BYTES);
      if (received <= 0) return received;
      begin_ = 0;
      end_ = static_cast<std::size_t>(received);
    }
    std::size_t count = std::min(size, end_ - begin_);
    std::memcpy(into, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* data, size_t size) override {
    if (write_failed_) return -1;
    if (held_.empty() && size < HELD_WRITE_BYTES) {
      held_.assign(data, size);
      return static_cast<ssize_t>(size);
    }
    iovec parts[2] = {{held_.data(), held_.size()}, {const_cast<char*>(data), size}};
    bool sent = held_.empty() ? send_all(parts + 1, 1) : send_all(parts, 2);
    held_.clear();
    return sent ? static_cast<ssize_t>(size) : -1;
  }

  // Sends the held write, if any. False once a write has failed.
  bool flush() {
    if (held_.empty()) return !write_failed_;
    iovec part{held_.data(), held_.size()};
    bool sent = send_all(&part, 1);
    held_.clear();
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(remote_, remote_known_, ::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(local_, local_known_, ::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t receive(char* into, std::size_t size) {
    for (;;) {
      ssize_t received = ::recv(sock_, into, size, MSG_DONTWAIT);
      if (received >= 0) return received;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!wait_for(sock_, POLLIN, read_timeout_ms_)) return -1;
    }
  }

  // Sends every byte of `parts` (changing them as it goes); waits only while the socket is full.
  bool send_all(iovec* parts, int count) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    while (message.msg_iovlen > 0) {
      ssize_t sent = ::sendmsg(sock_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(sock_, POLLOUT, write_timeout_ms_)) continue;
        write_failed_ = true;
        return false;
      }
      auto left = static_cast<std::size_t>(sent);
      while (message.msg_iovlen > 0 && left >= message.msg_iov->iov_len) {
        left -= message.msg_iov->iov_len;
        ++message.msg_iov;
        --message.msg_iovlen;
      }
      if (message.msg_iovlen > 0) {
        message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + left;
        message.msg_iov->iov_len -= left;
      }
    }
    return true;
  }

  using NameCall = int (*)(int, sockaddr*, socklen_t*);
  // The library asks for both addresses on every request; they are looked up once.
  void address_of(sockaddr_storage& address, bool& known, NameCall call, std::string& ip, int& port) const {
    if (!known) {
      socklen_t length = sizeof address;
      if (call(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) address.ss_family = AF_UNSPEC;
      known = true;
    }
    describe(address, ip, port);
  }

  socket_t sock_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  char buffer_[READ_BUFFER_BYTES];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string held_;
  bool write_failed_ = false;
  mutable sockaddr_storage remote_{};
  mutable sockaddr_storage local_{};
  mutable bool remote_known_ = false;
  mutable bool local_known_ = false;
};

}  // namespace

void ConnectionLoopServer::stop() {
  httplib::Server::stop();
  std::lock_guard lock(mutex_);
  for (socket_t sock : open_) ::shutdown(sock, SHUT_RDWR);
}

bool ConnectionLoopServer::enter(socket_t sock) {
  std::lock_guard lock(mutex_);
  // stop() marks the listening socket invalid before it takes the lock, so a connection is
  // either in the set it shuts down or sees the mark here.
  if (svr_sock_ == INVALID_SOCKET) return false;
  open_.insert(sock);
  return true;
}

void ConnectionLoopServer::leave(socket_t sock) {
  // Out of the set before the close: stop() never shuts down a number reused by then.
  std::lock_guard lock(mutex_);
  open_.erase(sock);
}

bool ConnectionLoopServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (enter(sock)) {
    ConnectionStream stream(sock, to_milliseconds(read_timeout_sec_, read_timeout_usec_),
                            to_milliseconds(write_timeout_sec_, write_timeout_usec_));
    int keep_alive_ms = static_cast<int>(keep_alive_timeout_sec_ * 1000);
    auto no_setup = [](httplib::Request&) {};
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      if (!stream.has_buffered_input() && !wait_for(sock, POLLIN, keep_alive_ms)) break;
      if (svr_sock_ == INVALID_SOCKET) break;
      bool connection_closed = false;
      served = process_request(stream, left == 1, connection_closed, no_setup);
      served = stream.flush() && served;
      if (!served || connection_closed) break;
    }
    leave(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace nuvra
