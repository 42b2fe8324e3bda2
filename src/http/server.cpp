#include "http/server.h"

#include "core/logging.h"
#include "core/text.h"
#include "http/reply_body.h"
#include "http/static_files.h"

namespace nuvra {

namespace {

auto log() { return logger("dashboard"); }

Reply detail_reply(int status, const Json& detail) { return Reply::json(Json{{"detail", detail}}, status); }

bool is_state_changing(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

bool marks_pending_upload(const std::string& method, const std::string& path, int status) {
  return is_state_changing(method) && starts_with(path, "/api/") && !starts_with(path, "/api/sync/") &&
         !starts_with(path, "/api/system") && status < 400;
}

HttpServer::HttpServer(App& app, ServerOptions options)
    : app_(app), router_(build_router(app)), compression_(answer_compression(app.config())) {
  frontend_dir_ = find_frontend_dir(app.config(), options.executable_dir);
  int threads = std::max(16, options.threads);
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  // Address reuse only, not the library's default port sharing: with SO_REUSEPORT a second
  // server of the same user could bind the same port and take half of the connections, and
  // the sockets it leaves in TIME_WAIT would make the port look busy at the next launch.
  server_.set_socket_options([this](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_socket_ = socket;
  });
  server_.set_tcp_nodelay(true);
  server_.set_keep_alive_timeout(2);
  server_.set_keep_alive_max_count(100000);
  server_.set_read_timeout(30, 0);
  server_.set_write_timeout(30, 0);
  server_.set_payload_max_length(512ull * 1024 * 1024);
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { dispatch(request, response); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);
  server_.Options(".*", handler);
  if (frontend_dir_) {
    log()->info("serving front end from {}", frontend_dir_->string());
  } else {
    log()->info("front-end build not found; / answers with a JSON note");
  }
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind(int port) {
  int bound = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = bound;
  // The library listens with a backlog of 5; the web view opens several connections at once,
  // and a connection dropped from a full backlog waits a second for its retry. Listening
  // again on the same socket raises the backlog.
  if (listen_socket_ >= 0) ::listen(listen_socket_, SOMAXCONN);
  return bound;
}

void HttpServer::run() { server_.listen_after_bind(); }

void HttpServer::stop() {
  if (server_.is_running()) server_.stop();
}

bool HttpServer::is_own_origin(const std::string& origin) const {
  std::string port = std::to_string(port_);
  return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

bool HttpServer::is_allowed_origin(const std::string& origin) const {
  const auto& allowed = app_.config().cors_origins;
  return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

std::optional<Reply> HttpServer::guard(const httplib::Request& request) const {
  // Only requests addressed to this loopback server are served: a page on another site
  // whose name was rebound to 127.0.0.1 sends its own host name and is refused.
  std::string host = request.get_header_value("Host");
  std::string port = std::to_string(port_);
  if (host.empty()) return detail_reply(400, "Invalid host header");
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return detail_reply(421, "Misdirected Request");
  // A state-changing request from another web origin is refused, unless that origin is listed.
  std::string origin = request.get_header_value("Origin");
  if (is_state_changing(request.method) && !origin.empty() && !is_own_origin(origin) && !is_allowed_origin(origin)) {
    return detail_reply(403, "cross-origin request refused");
  }
  return std::nullopt;
}

void HttpServer::apply_cors(const httplib::Request& request, httplib::Response& response) const {
  std::string origin = request.get_header_value("Origin");
  if (origin.empty() || !is_allowed_origin(origin)) return;
  response.set_header("Access-Control-Allow-Origin", origin);
  response.set_header("Access-Control-Allow-Credentials", "true");
  response.set_header("Vary", "Origin");
}

namespace {

// The request path as sent, still percent-encoded: segments are decoded one by one, so an
// encoded "/" inside a segment stays inside it and nothing is decoded twice.
std::string raw_path(const httplib::Request& request) {
  std::string target = request.target.empty() ? request.path : request.target;
  auto query = target.find_first_of("?#");
  return query == std::string::npos ? target : target.substr(0, query);
}

}  // namespace

Reply HttpServer::route(const httplib::Request& request) {
  if (request.method == "OPTIONS") {
    std::string origin = request.get_header_value("Origin");
    if (request.has_header("Access-Control-Request-Method")) {
      if (!is_allowed_origin(origin)) return Reply::text("Disallowed CORS origin", "text/plain; charset=utf-8", 400);
      Reply reply = Reply::text("OK", "text/plain; charset=utf-8", 200);
      reply.headers.emplace_back("Access-Control-Allow-Methods", "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
      std::string requested = request.get_header_value("Access-Control-Request-Headers");
      if (!requested.empty()) reply.headers.emplace_back("Access-Control-Allow-Headers", requested);
      reply.headers.emplace_back("Access-Control-Max-Age", "600");
      return reply;
    }
  }
  std::string path = raw_path(request);
  auto match = router_.match(request.method, path);
  if (match.handler) {
    RequestContext context(app_, request, std::move(match.params));
    return (*match.handler)(context);
  }
  if (match.path_known) return detail_reply(405, "Method Not Allowed");
  if (!starts_with(request.path, "/api/") && (request.method == "GET" || request.method == "HEAD")) {
    if (frontend_dir_) {
      if (auto file = serve_static(*frontend_dir_, path)) return *file;
    } else if (request.path == "/") {
      return Reply::json(Json{{"name", APP_TITLE},
                              {"docs", "/docs"},
                              {"note", "The front-end build was not found; only the API is served."}});
    }
  }
  return detail_reply(404, "Not Found");
}

void HttpServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  Reply reply;
  if (auto refused = guard(request)) {
    reply = *refused;
  } else {
    try {
      reply = route(request);
    } catch (const ValidationError& error) {
      reply = detail_reply(422, error.detail());
    } catch (const HttpError& error) {
      reply = detail_reply(error.status(), error.detail());
    } catch (const std::exception& error) {
      // The path only: query strings can carry secrets (a restore PIN).
      log()->error("unhandled request error: {} {}: {}", request.method, request.path, error.what());
      app_.report_error(request.path, error.what());
      reply = detail_reply(500, "internal server error");
    } catch (...) {
      log()->error("unhandled request error: {} {}: unknown failure", request.method, request.path);
      app_.report_error(request.path, "unknown failure");
      reply = detail_reply(500, "internal server error");
    }
    apply_cors(request, response);
  }
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (!reply.content_type.empty()) set_reply_body(request, reply, response, compression_);
  if (marks_pending_upload(request.method, request.path, reply.status)) {
    try {
      app_.mark_pending_upload();
    } catch (const std::exception& error) {
      log()->warn("pending-upload marking failed: {}", error.what());
    }
  }
}

}  // namespace nuvra
