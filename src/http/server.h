// The HTTP server on 127.0.0.1: a worker pool that grows while connections hold their
// workers (see worker_pool.h), TCP_NODELAY, short read time-outs and a bounded keep-alive
// so that slow or idle clients let their workers go (connections served by our own loop,
// see connection_loop.h), bodies sent as the handlers gave them
// (http/reply_body.h: uncompressed unless configured), and one dispatch function that
// applies, from the outside in: pending-upload marking, the unhandled-error capture, the
// Host/Origin guard with the cross-origin policy, routing, and the static front end last.
#pragma once

#include <httplib.h>

#include <atomic>
#include <optional>

#include "context/app.h"
#include "http/connection_loop.h"
#include "http/reply_body.h"
#include "http/router.h"

namespace nuvra {

struct ServerOptions {
  int threads = 16;  // workers that always run
  fs::path executable_dir;
  int max_threads = 256;  // workers while connections hold them (idle keep-alive, slow clients)
  // Request bodies above this are read to the end, kept nowhere, and answered 413.
  std::size_t max_body_bytes = 1024 * 1024;
  // Form uploads (a backup to restore) above this are answered 413 the same way.
  std::size_t max_upload_bytes = (2ull << 30) + (1ull << 20);
};

class HttpServer {
 public:
  HttpServer(App& app, ServerOptions options = {});
  ~HttpServer();

  // Binds 127.0.0.1:port (0 picks a free port) and returns the bound port. Throws on failure.
  int bind(int port);
  // Serves until stop(); blocks.
  void run();
  void stop();
  int port() const { return port_; }
  bool running() const { return server_.is_running(); }

 private:
  void dispatch(const httplib::Request& request, const std::string& body, httplib::Response& response);
  void read_upload_and_dispatch(const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& read);
  void read_and_dispatch(const httplib::Request& request, httplib::Response& response,
                         const httplib::ContentReader& read);
  Reply route(const httplib::Request& request, const std::string& body);
  std::optional<Reply> guard(const httplib::Request& request) const;
  void apply_cors(const httplib::Request& request, httplib::Response& response) const;
  bool is_allowed_origin(const std::string& origin) const;
  bool is_own_origin(const std::string& origin) const;

  App& app_;
  std::size_t max_body_bytes_;
  std::size_t max_upload_bytes_;
  Router router_;
  std::optional<fs::path> frontend_dir_;
  AnswerCompression compression_;
  ConnectionLoopServer server_;
  int port_ = 0;
  int listen_socket_ = -1;  // the listening socket, seen when the library creates it
};

// Whether a finished request marks a pending cloud upload.
bool marks_pending_upload(const std::string& method, const std::string& path, int status);

}  // namespace nuvra
