// A lean HTTP/1.1 client for timing answers on 127.0.0.1, so that a figure measures the
// server and the link rather than the client.
//
// Contract:
// - One keep-alive connection with a large receive buffer (SO_RCVBUF) and TCP_NODELAY.
//   A request is written with one send(); the answer is read with recv() calls of up to the
//   whole free space of a buffer allocated once and grown only when an answer is larger.
// - Only answers framed by Content-Length are accepted (every answer measured here is);
//   a chunked, unframed or malformed answer is reported as a failure, never guessed at.
// - When the server ends the connection after an answer ("Connection: close", or its
//   keep-alive count is used up), the client reconnects before the next request, outside
//   the request's timing: `reconnects()` counts those. A connection found closed when a
//   request is sent is re-opened and the request sent again once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::bench {

struct LoopbackAnswer {
  bool ok = false;  // a complete, well-framed answer arrived
  int status = 0;
  bool compressed = false;  // it carried a Content-Encoding
  std::string_view body;    // valid until the next request
  bool first_on_connection = false;  // the connection was opened just before this request
};

class LoopbackClient {
 public:
  static constexpr int RECEIVE_BUFFER = 4 << 20;

  explicit LoopbackClient(int port) : port_(port), buffer_(1 << 20) { connect_now(); }
  ~LoopbackClient() { close_now(); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  LoopbackAnswer get(std::string_view path, std::string_view extra_headers = "Accept-Encoding: gzip, deflate, br\r\n") {
    return request("GET", path, extra_headers, {});
  }
  LoopbackAnswer post(std::string_view path, std::string_view body,
                      std::string_view extra_headers = "Accept-Encoding: gzip, deflate, br\r\n") {
    return request("POST", path, extra_headers, body);
  }

  // Re-opens the connection if the last answer closed it; call outside a timed span.
  void ready() {
    if (fd_ < 0) {
      connect_now();
      ++reconnects_;
    }
  }
  int reconnects() const { return reconnects_; }

 private:
  LoopbackAnswer request(std::string_view method, std::string_view path, std::string_view extra_headers,
                         std::string_view body) {
    ready();
    request_.clear();
    request_.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1:");
    request_.append(std::to_string(port_)).append("\r\n").append(extra_headers);
    if (method == "POST") {
      request_.append("Content-Type: application/json\r\nContent-Length: ").append(std::to_string(body.size()));
      request_.append("\r\n");
    }
    request_.append("\r\n").append(body);
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool first = served_ == 0;
      if (send_all(request_)) {
        LoopbackAnswer answer = read_answer();
        answer.first_on_connection = first;
        ++served_;
        if (answer.ok || received_any_) return answer;
      }
      close_now();  // the server had closed an idle connection: once more on a new one
      connect_now();
      ++reconnects_;
    }
    return {};
  }

  bool send_all(std::string_view data) {
    while (!data.empty()) {
      ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads one answer into buffer_ from offset 0.
  LoopbackAnswer read_answer() {
    LoopbackAnswer answer;
    received_any_ = false;
    std::size_t have = 0;
    std::size_t header_end = 0;
    std::size_t total = 0;  // header + body, once the header is read
    bool closes = false;
    for (;;) {
      if (have == buffer_.size()) buffer_.resize(buffer_.size() * 2);
      ssize_t got = ::recv(fd_, buffer_.data() + have, buffer_.size() - have, 0);
      if (got <= 0) {
        close_now();
        return answer;
      }
      received_any_ = true;
      have += static_cast<std::size_t>(got);
      if (header_end == 0) {
        std::string_view seen(buffer_.data(), have);
        auto end = seen.find("\r\n\r\n");
        if (end == std::string_view::npos) continue;
        header_end = end + 4;
        std::string_view header = seen.substr(0, end);
        if (header.size() < 12 || header.substr(0, 9) != "HTTP/1.1 ") {
          close_now();
          return answer;
        }
        answer.status = std::atoi(std::string(header.substr(9, 3)).c_str());
        long length = -1;
        std::size_t line = header.find("\r\n");
        while (line != std::string_view::npos) {
          std::size_t next = header.find("\r\n", line + 2);
          std::string_view field = header.substr(line + 2, next == std::string_view::npos ? next : next - line - 2);
          auto colon = field.find(':');
          if (colon != std::string_view::npos) {
            std::string name(field.substr(0, colon));
            std::string value(field.substr(colon + 1));
            if (strcasecmp(name.c_str(), "Content-Length") == 0) length = std::atol(value.c_str());
            if (strcasecmp(name.c_str(), "Content-Encoding") == 0) answer.compressed = true;
            if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) length = -2;
            if (strcasecmp(name.c_str(), "Connection") == 0 && value.find("close") != std::string::npos) closes = true;
          }
          line = next;
        }
        if (length < 0) {
          close_now();
          return answer;
        }
        total = header_end + static_cast<std::size_t>(length);
        if (total > buffer_.size()) buffer_.resize(total);
      }
      if (have >= total) break;
    }
    if (have != total) {  // bytes beyond the answer: the server broke the framing
      close_now();
      return answer;
    }
    answer.ok = true;
    answer.body = std::string_view(buffer_.data() + header_end, total - header_end);
    if (closes) close_now();  // the body stays readable in buffer_
    return answer;
  }

  void connect_now() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int size = RECEIVE_BUFFER;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);  // before connect: sets the window scale
    int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close_now();
  }
  void close_now() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    served_ = 0;
  }

  int port_;
  int fd_ = -1;
  int reconnects_ = 0;
  int served_ = 0;  // requests sent on the current connection
  bool received_any_ = false;
  std::vector<char> buffer_;
  std::string request_;
};

}  // namespace nuvra::bench
