// The server's own per-connection loop, under the library's request parsing and routing.
//
// Contract:
// - A connection waits for its next request in one poll for the whole keep-alive time-out
//   (no sleeping between shorter polls), serves at most the keep-alive count of requests
//   (the last one answered with `Connection: close`), and ends when the client closes, a
//   request fails, or the client asks to close. At the end it is shut down and closed.
// - Reads go to the socket without a poll first and wait (poll) only when nothing has
//   arrived, at most the read time-out per read; a 4 KiB buffer keeps the line-by-line
//   header parsing to one recv for a small request. Writes go out without a poll first
//   and wait only when the socket is full, at most the write time-out each time.
// - One small write (under 4 KiB, e.g. an answer's header block) is held back and sent
//   together with the next write, or before the next read, or when the request's answer
//   is complete: a small answer leaves in one send.
// - stop() stops listening as the library's stop does and shuts down every open
//   connection, so that a connection idle in its keep-alive wait or in the middle of a
//   request lets its worker go at once instead of after its time-out.
#pragma once

#include <httplib.h>

#include <mutex>
#include <unordered_set>

namespace nuvra {

// Why the loop is ours: the library waits for a keep-alive connection's next request in
// 10 ms polls with a 1 ms sleep between them, so a request that comes after a pause waits
// up to a millisecond more, and its socket stream polls before every read and checks the
// peer before every write (about seven system calls for a small request where three do).
// Neither that loop nor a single long poll notices a stopped server while a connection
// waits, so a stop used to wait out every idle connection's keep-alive time-out (2 s);
// stop() here shuts the open connections down instead.
class ConnectionLoopServer : public httplib::Server {
 public:
  // Hides httplib::Server::stop (not virtual): callers hold this type.
  void stop();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // False when the server is stopping: the connection is closed without being served.
  bool enter(socket_t sock);
  void leave(socket_t sock);

  std::mutex mutex_;
  std::unordered_set<socket_t> open_;  // connections being served, shut down by stop()
};

}  // namespace nuvra
