// A bare httplib server for the benchmarks' reference figures: what sending the same bytes
// costs on this machine without the program's routing, sessions or work.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "http/reply_body.h"
#include "http/send_buffer.h"
#include "http/router.h"

namespace nuvra::bench {

// A bare httplib server: fixed bytes per path, sent as the program sends its answers
// (uncompressed, from shared bytes), and a small JSON answer to any POST.
class BareServer {
 public:
  BareServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_.set_tcp_nodelay(true);
    // The program's connection settings, so that only the work per request differs.
    server_.set_keep_alive_max_count(100);
    server_.set_socket_options([](socket_t socket) {
      int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      nuvra::ask_for_large_send_buffer(socket);
    });
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::shared_ptr<const std::string> body;
      std::string type = "application/json";
      {
        std::lock_guard lock(mutex_);
        auto found = bodies_.find(request.path);
        if (found != bodies_.end()) std::tie(body, type) = found->second;
      }
      if (!body) body = std::make_shared<const std::string>(R"({"status":"ok"})");
      nuvra::Reply reply = nuvra::Reply::shared({body}, type);
      nuvra::set_reply_body(request, reply, response, nuvra::AnswerCompression::off);
    });
    server_.Post(".*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"id":1,"state":"executed","units":1.0,"nav_used":1.0,"amount_native":-1.0})",
                           "application/json");
      nuvra::send_body_uncompressed(response);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BareServer() {
    server_.stop();
    thread_.join();
  }
  void serve(const std::string& path, std::string body, std::string type = "application/json") {
    std::lock_guard lock(mutex_);
    bodies_[path] = {std::make_shared<const std::string>(std::move(body)), std::move(type)};
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::pair<std::shared_ptr<const std::string>, std::string>> bodies_;
};

}  // namespace nuvra::bench
