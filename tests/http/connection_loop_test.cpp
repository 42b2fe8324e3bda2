// One connection's life on the server: kept across pauses, ended after its request count or
// when asked, requests that arrive in pieces or several at once, a stalled client cut off,
// and open connections ended when the server stops.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/router.h"
#include "support/raw_socket.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

using LoopClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void mount_loop_routes(Router& router, App&) {
  router.post("/api/test/loop-echo", [](RequestContext& context) {
    return Reply::text(context.body(), "text/plain");
  });
}
const RouteGroupRegistration loop_routes(91, "connection-loop-test-only", mount_loop_routes);

std::string loop_get(int port, const std::string& extra_headers = "") {
  return "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra_headers + "\r\n";
}

bool says_close(const std::string& reply) { return reply.find("\r\nConnection: close\r\n") != std::string::npos; }

// Whether the server ended the connection within `timeout` (end of stream or a reset)
// without sending anything more.
bool loop_peer_closed(int fd, milliseconds timeout) {
  pollfd descriptor{fd, POLLIN, 0};
  if (::poll(&descriptor, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Answers read one at a time from a connection that may carry several back to back.
class LoopAnswers {
 public:
  explicit LoopAnswers(int fd) : fd_(fd) {}
  // The next whole answer (headers and their Content-Length of body), or "" after `timeout`.
  std::string next(milliseconds timeout = milliseconds(3000)) {
    auto deadline = LoopClock::now() + timeout;
    for (;;) {
      auto head_end = pending_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        auto field = pending_.find("Content-Length: ");
        std::size_t length = field < head_end ? std::stoul(pending_.substr(field + 16)) : 0;
        if (pending_.size() >= head_end + 4 + length) {
          std::string answer = pending_.substr(0, head_end + 4 + length);
          pending_.erase(0, answer.size());
          return answer;
        }
      }
      auto left = std::chrono::duration_cast<milliseconds>(deadline - LoopClock::now()).count();
      pollfd descriptor{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&descriptor, 1, static_cast<int>(left)) <= 0) return {};
      char buffer[65536];
      ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
      if (count <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(count));
    }
  }
  bool nothing_more() const { return pending_.empty(); }

 private:
  int fd_;
  std::string pending_;
};

// A client socket whose every send leaves as its own segment.
int loop_connect_unbuffered(int port) {
  int fd = connect_local(port);
  int yes = 1;
  if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

TEST(ConnectionLoop, AKeptConnectionIsServedAfterEachPause) {
  TestApp test;
  int fd = connect_local(test.port());
  ASSERT_GE(fd, 0);
  // Past the old 10 ms poll slice, then well into the keep-alive time-out, then short again.
  for (int pause_ms : {0, 30, 300, 5, 1200}) {
    std::this_thread::sleep_for(milliseconds(pause_ms));
    ASSERT_TRUE(send_text(fd, loop_get(test.port()))) << "after " << pause_ms << " ms";
    std::string reply = read_reply(fd, milliseconds(3000));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << "after " << pause_ms << " ms: " << reply;
    EXPECT_FALSE(says_close(reply)) << "after " << pause_ms << " ms";
  }
  ::close(fd);
}

TEST(ConnectionLoop, AConnectionEndsAfterItsLastRequest) {
  TestApp test;
  struct Case {
    const char* what;
    int requests;               // sent one after another on one connection
    const char* last_headers;   // on the last one
    int last_kept;              // how many answers before the last say nothing of closing
  };
  const Case cases[] = {
      {"the 100th request", 100, "", 99},
      {"a request asking to close", 3, "Connection: close\r\n", 2},
  };
  for (const auto& c : cases) {
    int fd = connect_local(test.port());
    ASSERT_GE(fd, 0) << c.what;
    for (int i = 1; i <= c.requests; ++i) {
      bool last = i == c.requests;
      ASSERT_TRUE(send_text(fd, loop_get(test.port(), last ? c.last_headers : ""))) << c.what << " #" << i;
      std::string reply = read_reply(fd, milliseconds(3000));
      ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << c.what << " #" << i << ": " << reply;
      EXPECT_EQ(says_close(reply), last) << c.what << " #" << i;
    }
    EXPECT_TRUE(loop_peer_closed(fd, milliseconds(1000))) << c.what;
    ::close(fd);
  }
}

TEST(ConnectionLoop, RequestsInPiecesOrSeveralAtOnceAreReadWhole) {
  TestApp test;
  std::string host = "Host: 127.0.0.1:" + std::to_string(test.port()) + "\r\n";
  auto post = [&](const std::string& body) {
    return "POST /api/test/loop-echo HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  std::string small = R"({"a":1})";
  std::string large = "{\"v\":\"" + std::string(300 * 1024, 'x') + "\"}";  // more than any one read
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // sent as separate segments, 20 ms apart
    std::vector<std::string> bodies;  // the answers expected, in order
  };
  std::string small_request = post(small);
  std::string large_request = post(large);
  std::size_t head = large_request.size() - large.size();
  const Case cases[] = {
      {"headers split inside a line and a name, body later",
       {small_request.substr(0, 7), small_request.substr(7, 20), small_request.substr(27, 30),
        small_request.substr(57, small_request.size() - small.size() - 57), small.substr(0, 3), small.substr(3)},
       {small}},
      {"a large body in pieces",
       {large_request.substr(0, head), large.substr(0, 1000), large.substr(1000, 100000), large.substr(101000)},
       {large}},
      {"three requests in one segment", {small_request + large_request + small_request}, {small, large, small}},
      {"a request and the start of the next together",
       {small_request + small_request.substr(0, 40), small_request.substr(40)}, {small, small}},
  };
  for (const auto& c : cases) {
    int fd = loop_connect_unbuffered(test.port());
    ASSERT_GE(fd, 0) << c.what;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(milliseconds(20));
      ASSERT_TRUE(send_text(fd, c.pieces[i])) << c.what;
    }
    LoopAnswers answers(fd);
    for (const auto& body : c.bodies) {
      std::string reply = answers.next();
      ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << c.what << ": " << reply.substr(0, 200);
      EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), body) << c.what;
    }
    EXPECT_TRUE(answers.nothing_more()) << c.what;
    ::close(fd);
  }
}

TEST(ConnectionLoop, AClientWaitingFor100ContinueGetsItBeforeItSendsTheBody) {
  TestApp test;
  int fd = loop_connect_unbuffered(test.port());
  ASSERT_GE(fd, 0);
  std::string body = R"({"b":2})";
  ASSERT_TRUE(send_text(fd, "POST /api/test/loop-echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(test.port()) +
                                "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n"));
  LoopAnswers answers(fd);
  std::string interim = answers.next(milliseconds(1000));
  EXPECT_EQ(interim.rfind("HTTP/1.1 100", 0), 0u) << interim;
  ASSERT_TRUE(send_text(fd, body));
  std::string reply = answers.next();
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), body);
  ::close(fd);
}

TEST(ConnectionLoop, AClientThatStallsMidRequestIsRefusedAfterTheReadTimeOut) {
  TestApp test;
  int fd = connect_local(test.port());
  ASSERT_GE(fd, 0);
  auto started = LoopClock::now();
  ASSERT_TRUE(send_text(fd, "GET /api/health HTTP/1.1\r\nHost: 127.0"));
  LoopAnswers answers(fd);
  std::string refused = answers.next(milliseconds(8000));
  auto refused_after = LoopClock::now() - started;
  EXPECT_EQ(refused.rfind("HTTP/1.1 400", 0), 0u) << refused;
  EXPECT_GE(refused_after, milliseconds(4500));  // the 5 s a slow client is given
  EXPECT_LT(refused_after, milliseconds(6500));
  // Then it is an idle connection like any other, closed after the keep-alive time-out.
  EXPECT_TRUE(loop_peer_closed(fd, milliseconds(3000)));
  ::close(fd);
}

TEST(ConnectionLoop, StoppingEndsOpenConnectionsAtOnce) {
  TestApp test;
  int after_request = connect_local(test.port());
  int before_request = connect_local(test.port());
  int mid_request = connect_local(test.port());
  ASSERT_TRUE(after_request >= 0 && before_request >= 0 && mid_request >= 0);
  ASSERT_TRUE(send_text(after_request, loop_get(test.port())));
  ASSERT_EQ(read_reply(after_request, milliseconds(3000)).rfind("HTTP/1.1 200", 0), 0u);
  ASSERT_TRUE(send_text(mid_request, "GET /api/health HTTP/1.1\r\n"));
  std::this_thread::sleep_for(milliseconds(50));  // every connection is on a worker

  auto started = LoopClock::now();
  test.stop();
  auto took = LoopClock::now() - started;
  // Well under the 2 s keep-alive and 5 s read time-outs the connections would otherwise hold.
  EXPECT_LT(took, milliseconds(500));
  for (int fd : {after_request, before_request, mid_request}) {
    EXPECT_TRUE(loop_peer_closed(fd, milliseconds(100)));
    ::close(fd);
  }
}

}  // namespace
}  // namespace nuvra::testing
