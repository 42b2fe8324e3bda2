/*
 * Runs an HTTP server on the loopback address, in a thread of its own, that stands in for outside
 * services in tests. Each request is recorded and then answered by the newest route that fits its
 * method and exact path, or with a 404 if none does. Routes and recorded requests are shared
 * between the test's thread and the server's workers, so one mutex guards both. Routes can be
 * added while the server runs.
 */
#include "support/fake_upstream.h"

#include "http/reply_body.h"

namespace nuvra::testing {

FakeUpstream::FakeUpstream() {
  // With 32 workers, requests that sleep for the set latency overlap instead of queueing behind
  // each other. httplib takes ownership of the pool.
  server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_.set_tcp_nodelay(true);
  server_.set_keep_alive_timeout(1);
  auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    long long latency = latency_ms_.load();
    if (latency > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    // The responder is copied out under the lock and called after it is released. A slow one
    // therefore does not hold up other requests, and one that calls on() or requests() does not
    // deadlock on the mutex.
    Responder responder;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the route is looked up, so requests that end in a 404 are counted too.
      requests_.push_back({request.method, request.path, request.target, request.params, request.headers, request.body});
      // Searches from the back, so a route added later overrides an earlier one for the same
      // method and path.
      for (auto route = routes_.rbegin(); route != routes_.rend(); ++route) {
        if (route->method == request.method && route->path == request.path) {
          responder = route->responder;
          break;
        }
      }
    }
    if (responder) {
      responder(request, response);
    } else {
      response.status = 404;
      response.set_content("{\"detail\":\"no fake route\"}", "application/json");
    }
    // The client asks for every encoding it knows; a stand-in on loopback that compressed
    // (brotli at its slowest level) would add tens of milliseconds to every call measured.
    send_body_uncompressed(response);
  };
  server_.Get(".*", handle);
  server_.Post(".*", handle);
  server_.Put(".*", handle);
  server_.Delete(".*", handle);
  server_.Patch(".*", handle);
  // The system picks a free port. Binding before the thread starts means port_ is known by the
  // time the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeUpstream::~FakeUpstream() {
  // stop() makes the listening call return, and the join then waits for the thread, which uses
  // this object's members.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeUpstream::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeUpstream::on(const std::string& method, const std::string& path, Responder responder) {
  std::lock_guard lock(mutex_);
  routes_.push_back({method, path, std::move(responder)});
}

void FakeUpstream::json(const std::string& path, const Json& body, int status) {
  // Turned into text once, and the responder keeps its own copy, so the caller's Json may change
  // or go away.
  std::string text = dump_json(body);
  on("GET", path, [text, status](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(text, "application/json");
  });
}

void FakeUpstream::status(const std::string& path, int status, const std::string& body) {
  on("GET", path, [status, body](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "text/plain");
  });
}

std::vector<RecordedRequest> FakeUpstream::requests() const {
  // Returns a copy, so the caller can read it without the lock while more requests arrive.
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeUpstream::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& request : requests_) n += request.path == path ? 1 : 0;
  return n;
}

int FakeUpstream::count_prefix(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  // rfind with position 0 tests only the start of the path. It compares characters, not segments,
  // so "/v1" also counts "/v10".
  for (const auto& request : requests_) n += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

int FakeUpstream::total() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(requests_.size());
}

// Forgets the recorded requests but keeps the routes, so a test can count afresh from this point.
void FakeUpstream::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace nuvra::testing
