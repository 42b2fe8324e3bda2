// Clients that hold connections open (idle keep-alive, headers sent a byte at a time, a
// POST without Content-Length) must not keep other requests from being answered.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_socket.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The three ways a client holds its connection open. The 64 clients take them in turn, which gives
// 22 keep_alive and 21 of each other kind.
enum class Hostile { keep_alive, slow_headers, post_without_length };

// One hostile client until `stop`: it reconnects whenever the server lets it go.
void run_hostile(Hostile kind, int port, const std::atomic<bool>& stop) {
  // Ends in a single line break, so each request below decides for itself whether to add the blank
  // line that closes its headers.
  std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  while (!stop.load()) {
    int fd = connect_local(port);
    // A failed connect ends this client for good; only a connection that was opened and then
    // dropped is replaced.
    if (fd < 0) return;
    bool open = true;
    if (kind == Hostile::keep_alive) {
      while (open && !stop.load()) {
        // A failed send and an empty reply both count as the connection being gone, which leads to
        // a reconnect.
        open = send_text(fd, "GET /api/system/version HTTP/1.1\r\n" + host + "\r\n") &&
               !read_reply(fd, std::chrono::milliseconds(3000)).empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // idle, under the keep-alive time-out
      }
    } else if (kind == Hostile::slow_headers) {
      // There is no blank line here, so the headers stay unfinished while the loop adds one byte a
      // second.
      open = send_text(fd, "GET /api/health HTTP/1.1\r\n" + host);
      while (open && !stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        open = send_text(fd, "X");
      }
    } else {
      // The headers are complete, but nothing announces a body and none is sent.
      open = send_text(fd, "PUT /api/portfolio/app-settings HTTP/1.1\r\n" + host +
                               "Content-Type: application/json\r\n\r\n");
      while (open && !stop.load()) {
        pollfd descriptor{fd, POLLIN, 0};
        // The 100 ms limit brings the loop back to check `stop`. A time-out leaves `open` true,
        // while recv giving 0 (closed by the server) or -1 (error) ends the connection.
        if (::poll(&descriptor, 1, 100) > 0) {
          char buffer[4096];
          open = ::recv(fd, buffer, sizeof buffer, 0) > 0;
        }
      }
    }
    ::close(fd);
  }
}

TEST(SlowClients, HealthAnswersWithin1sWhile64HostileConnectionsAreOpen) {
  TestApp test;
  std::atomic<bool> stop{false};
  std::vector<std::thread> hostile;
  for (int i = 0; i < 64; ++i) {
    Hostile kind = i % 3 == 0 ? Hostile::keep_alive : i % 3 == 1 ? Hostile::slow_headers : Hostile::post_without_length;
    // std::thread copies its arguments, so std::cref is needed for every client to see the same
    // flag.
    hostile.emplace_back(run_hostile, kind, test.port(), std::cref(stop));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every hostile connection is open

  std::vector<long long> waits_ms;
  for (int probe = 0; probe < 12; ++probe) {
    auto started = Clock::now();
    httplib::Client client("127.0.0.1", test.port());
    // Both limits are one second, so a starved probe fails instead of hanging the test.
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(1, 0);
    auto reply = client.Get("/api/health");
    waits_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    EXPECT_TRUE(reply && reply->status == 200) << "probe " << probe;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // The flag must be set before the joins, or the clients would loop on. Waits are checked after
  // the joins because destroying a joinable thread terminates the program.
  stop = true;
  for (auto& thread : hostile) thread.join();
  for (auto wait : waits_ms) EXPECT_LT(wait, 1000);
}

TEST(SlowClients, PutWithoutContentLengthIsAnsweredAtOnce) {
  TestApp test;
  int fd = connect_local(test.port());
  ASSERT_GE(fd, 0);
  auto started = Clock::now();
  ASSERT_TRUE(send_text(fd, "PUT /api/portfolio/app-settings HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(test.port()) + "\r\nContent-Type: application/json\r\n\r\n"));
  // The limit is longer than the one second allowed below, so a slow reply can still be read and
  // reported as late.
  std::string reply = read_reply(fd, std::chrono::milliseconds(3000));
  auto waited = Clock::now() - started;
  ::close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 422", 0), 0u) << reply;  // no body: the body is missing
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace nuvra::testing
