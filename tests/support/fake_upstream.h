// A real HTTP server on 127.0.0.1 (port 0) standing in for an outside service. Routes can
// be added and changed while it serves; every request is recorded.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

namespace nuvra::testing {

struct RecordedRequest {
  std::string method;
  std::string path;    // decoded path, without the query
  std::string target;  // the raw request target as sent (path and query, still encoded)
  httplib::Params params;
  httplib::Headers headers;
  std::string body;
};

class FakeUpstream {
 public:
  using Responder = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeUpstream();
  ~FakeUpstream();
  FakeUpstream(const FakeUpstream&) = delete;
  FakeUpstream& operator=(const FakeUpstream&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT"
  int port() const { return port_; }

  // Routes match on method and exact path; the newest matching route wins.
  void on(const std::string& method, const std::string& path, Responder responder);
  void json(const std::string& path, const Json& body, int status = 200);
  void status(const std::string& path, int status, const std::string& body = "");
  // Every reply waits this long first (applies to requests that start afterwards).
  void set_latency(std::chrono::milliseconds latency) { latency_ms_ = latency.count(); }

  std::vector<RecordedRequest> requests() const;
  int count(const std::string& path) const;  // requests whose path equals `path`
  int count_prefix(const std::string& prefix) const;
  int total() const;
  void clear_requests();

 private:
  struct Route {
    std::string method;
    std::string path;
    Responder responder;
  };

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<long long> latency_ms_{0};
  mutable std::mutex mutex_;  // guards routes_ and requests_
  std::vector<Route> routes_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace nuvra::testing
