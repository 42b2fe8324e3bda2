#include "http/server.h"

#include "core/error_codes.h"
#include "core/logging.h"
#include "core/text.h"
#include "http/reply_body.h"
#include "http/send_buffer.h"
#include "http/static_files.h"
#include "http/worker_pool.h"

namespace nuvra {

namespace {

auto log() { return logger("dashboard"); }

// Every refusal has this one shape; the code is what the front end reads.
Reply detail_reply(int status, std::string_view code, const Json& detail) {
  return Reply::json(Json{{"detail", detail}, {"code", code}}, status);
}

bool is_state_changing(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// A request without Content-Length and without chunked encoding has no body. The library
// would read one until the client closes, holding a worker for the whole read time-out.
bool has_no_body_framing(const httplib::Request& request) {
  bool takes_body = request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
  return takes_body && !request.has_header("Content-Length") &&
         to_lower_ascii(request.get_header_value("Transfer-Encoding")).find("chunked") == std::string::npos;
}

// Workers added under load end after this long without a connection.
constexpr auto ADDED_WORKER_IDLE_EXIT = std::chrono::seconds(10);

// A database that cannot take the write is the machine's state, not a fault of the
// request: the answer says so and that nothing was saved.
std::optional<Reply> database_failure_reply(const DatabaseError& error) {
  switch (error.code() & 0xff) {
    case SQLITE_FULL:
      return detail_reply(507, error_codes::disk_full, "พื้นที่ดิสก์เต็ม ไม่ได้บันทึกข้อมูล / The disk is full; nothing was saved. "
                               "Free some space and try again.");
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return detail_reply(DATABASE_UNAVAILABLE_STATUS, error_codes::database_unavailable,
                          "อ่านหรือเขียนฐานข้อมูลไม่ได้ ไม่ได้บันทึกข้อมูล / The database could not be read or written "
                          "(" + std::string(sqlite3_errstr(error.code())) + "); nothing was saved.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return detail_reply(DATABASE_UNAVAILABLE_STATUS, error_codes::database_unavailable,
                          "ฐานข้อมูลไม่ว่าง กรุณาลองใหม่ / The database is busy; nothing was saved. Try again.");
    default:
      return std::nullopt;
  }
}

}  // namespace

bool marks_pending_upload(const std::string& method, const std::string& path, int status) {
  return is_state_changing(method) && starts_with(path, "/api/") && !starts_with(path, "/api/sync/") &&
         !starts_with(path, "/api/system") && status < 400;
}

HttpServer::HttpServer(App& app, ServerOptions options)
    : app_(app), max_body_bytes_(options.max_body_bytes), max_upload_bytes_(options.max_upload_bytes),
      router_(build_router(app)), compression_(answer_compression(app.config())) {
  frontend_dir_ = find_frontend_dir(app.config(), options.executable_dir);
  auto threads = static_cast<std::size_t>(std::max(16, options.threads));
  auto max_threads = std::max(threads, static_cast<std::size_t>(std::max(0, options.max_threads)));
  server_.new_task_queue = [threads, max_threads] { return new WorkerPool(threads, max_threads, ADDED_WORKER_IDLE_EXIT); };
  // Address reuse only, not the library's default port sharing: with SO_REUSEPORT a second
  // server of the same user could bind the same port and take half of the connections, and
  // the sockets it leaves in TIME_WAIT would make the port look busy at the next launch.
  server_.set_socket_options([this](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Accepted connections inherit this send buffer: a summary of a few MB goes into the
    // socket in one send, instead of the worker waking for every window the reader frees.
    ask_for_large_send_buffer(socket);
    listen_socket_ = socket;
  });
  server_.set_tcp_nodelay(true);
  // Each read of a request (line, headers, body) waits at most this long, an idle
  // keep-alive connection is closed after 2 s, and one connection serves at most 100
  // requests before the client opens a new one.
  server_.set_keep_alive_timeout(2);
  server_.set_keep_alive_max_count(100);
  server_.set_read_timeout(5, 0);
  server_.set_write_timeout(10, 0);
  // JSON bodies are capped by read_and_dispatch; this only bounds the largest upload.
  server_.set_payload_max_length(options.max_upload_bytes + 1024 * 1024);
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (!has_no_body_framing(request)) return httplib::Server::HandlerResponse::Unhandled;
    dispatch(request, std::string(), response);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, request.body, response);
  };
  // Bodies are read here rather than by the library, so that an oversized one is drained
  // without being kept in memory.
  auto reading_handler = [this](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& read) { read_and_dispatch(request, response, read); };
  server_.Get(".*", handler);
  server_.Post(".*", reading_handler);
  server_.Put(".*", reading_handler);
  server_.Patch(".*", reading_handler);
  server_.Delete(".*", reading_handler);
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
  if (host.empty()) return detail_reply(400, error_codes::host_not_allowed, "Invalid host header");
  if (request.get_header_value_count("Host") > 1) {
    return detail_reply(400, error_codes::host_not_allowed, "Invalid host header: sent more than once");
  }
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
    return detail_reply(421, error_codes::host_not_allowed, "Misdirected Request");
  }
  // A state-changing request from another web origin is refused, unless that origin is listed.
  std::string origin = request.get_header_value("Origin");
  if (is_state_changing(request.method) && !origin.empty() && !is_own_origin(origin) && !is_allowed_origin(origin)) {
    return detail_reply(403, error_codes::origin_forbidden, "cross-origin request refused");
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

Reply HttpServer::route(const httplib::Request& request, const std::string& body) {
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
    RequestContext context(app_, request, body, std::move(match.params));
    return (*match.handler)(context);
  }
  if (match.path_known) return detail_reply(405, error_codes::method_not_allowed, "Method Not Allowed");
  if (!starts_with(request.path, "/api/") && (request.method == "GET" || request.method == "HEAD")) {
    if (frontend_dir_) {
      if (auto file = serve_static(*frontend_dir_, path)) return *file;
    } else if (request.path == "/") {
      return Reply::json(Json{{"name", APP_TITLE},
                              {"docs", "/docs"},
                              {"note", "The front-end build was not found; only the API is served."}});
    }
  }
  return detail_reply(404, error_codes::not_found, "Not Found");
}

void HttpServer::read_and_dispatch(const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& read) {
  auto refuse = [&](int status, std::string_view code, const std::string& message) {
    Reply reply = detail_reply(status, code, message);
    response.status = reply.status;
    // Set whole rather than streamed: a client that broke off its body may have shut its
    // side already, and a streamed body is not written to a socket that looks closed.
    response.set_content(std::move(reply.body), reply.content_type);
  };
  if (request.is_multipart_form_data()) return read_upload_and_dispatch(request, response, read);
  std::string body;
  bool too_large = false;
  auto keep = [&](const char* data, std::size_t length) {
    too_large = too_large || body.size() + length > max_body_bytes_;
    if (too_large) {
      std::string().swap(body);  // read on to the end, keep nothing
    } else {
      body.append(data, length);
    }
    return true;
  };
  if (!read(keep)) return refuse(400, error_codes::body_unreadable, "request body could not be read");
  if (too_large) {
    return refuse(413, error_codes::body_too_large,
                  "Request body is larger than " + std::to_string(max_body_bytes_ / 1024) +
                      " KiB / ข้อมูลที่ส่งมาใหญ่เกินกำหนด");
  }
  dispatch(request, body, response);
}

// A form upload (a backup file to restore) has its own, larger cap. Its parts are kept for
// the handler on a copy of the request, which then checks its own limits and messages.
void HttpServer::read_upload_and_dispatch(const httplib::Request& request, httplib::Response& response,
                                          const httplib::ContentReader& read) {
  httplib::Request with_parts = request;
  with_parts.files.clear();
  std::size_t received = 0;
  bool too_large = false;
  auto current = with_parts.files.end();
  bool complete = read(
      [&](const httplib::MultipartFormData& part) {
        current = with_parts.files.emplace(part.name, part);
        return true;
      },
      [&](const char* data, std::size_t length) {
        received += length;
        if (received > max_upload_bytes_) too_large = true;
        if (too_large) {
          with_parts.files.clear();  // read on to the end, keep nothing
          current = with_parts.files.end();
        } else if (current != with_parts.files.end()) {
          current->second.content.append(data, length);
        }
        return true;
      });
  Reply reply;
  if (!complete) {
    reply = detail_reply(400, error_codes::body_unreadable, "request body could not be read");
  } else if (too_large) {
    reply = detail_reply(413, error_codes::body_too_large,
                         "Upload is larger than " + std::to_string(max_upload_bytes_ >> 30) +
                             " GiB / ไฟล์ที่ส่งมาใหญ่เกินกำหนด");
  } else {
    return dispatch(with_parts, std::string(), response);
  }
  response.status = reply.status;
  response.set_content(std::move(reply.body), reply.content_type);  // set whole, as above
}

void HttpServer::dispatch(const httplib::Request& request, const std::string& body, httplib::Response& response) {
  Reply reply;
  if (auto refused = guard(request)) {
    reply = *refused;
  } else {
    try {
      reply = route(request, body);
    } catch (const ValidationError& error) {
      reply = detail_reply(422, error_codes::validation_failed, error.detail());
    } catch (const HttpError& error) {
      reply = detail_reply(error.status(), error.code(), error.detail());
    } catch (const DatabaseError& error) {
      log()->error("database error: {} {}: {}", request.method, request.path, error.what());
      if (auto refused = database_failure_reply(error)) {
        reply = *refused;
      } else {
        app_.report_error(request.path, error.what());
        reply = detail_reply(500, error_codes::internal_error, "internal server error");
      }
    } catch (const std::exception& error) {
      // The path only: query strings can carry secrets (a restore PIN).
      log()->error("unhandled request error: {} {}: {}", request.method, request.path, error.what());
      app_.report_error(request.path, error.what());
      reply = detail_reply(500, error_codes::internal_error, "internal server error");
    } catch (...) {
      log()->error("unhandled request error: {} {}: unknown failure", request.method, request.path);
      app_.report_error(request.path, "unknown failure");
      reply = detail_reply(500, error_codes::internal_error, "internal server error");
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
