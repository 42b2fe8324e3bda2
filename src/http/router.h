// Routing: endpoint groups register their routes here (see ROUTE_GROUP); handlers are
// thin: they read typed parameters and the JSON body from the RequestContext, call one
// service function, and return JSON (status 200) or a Reply.
//
// Parameter and body problems throw ValidationError (422). A bad path parameter is 422,
// not 404: routes match any single segment ("{holding_id}") and the handler checks it.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/errors.h"
#include "core/json.h"

namespace nuvra {

// Bytes shared between the cache that made them and every answer that sends them.
using SharedBytes = std::shared_ptr<const std::string>;

struct Reply {
  int status = 200;
  std::string body;
  // When not empty, the body is these pieces one after another (and `body` is unused):
  // cached bytes are sent as they are, never copied into the answer.
  std::vector<SharedBytes> parts;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply json(const Json& value, int status = 200);
  static Reply text(std::string body, std::string content_type, int status = 200);
  static Reply shared(std::vector<SharedBytes> parts, std::string content_type, int status = 200);
  static Reply empty(int status = 204);
};

class RequestContext {
 public:
  // `body` is the request body as received (the library's request may not hold it).
  RequestContext(App& app, const httplib::Request& request, const std::string& body,
                 std::vector<std::pair<std::string, std::string>> path_params);

  App& app() { return app_; }
  const httplib::Request& raw() const { return request_; }
  const std::string& method() const { return request_.method; }
  const std::string& path() const { return request_.path; }
  const std::string& body() const { return body_text_; }

  // Path parameters (already percent-decoded).
  const std::string& path_text(const std::string& name) const;
  std::int64_t path_int(const std::string& name) const;

  // Query parameters: absent -> the default (or 422 `missing` for required ones).
  std::optional<std::string> query(const std::string& name) const;
  std::string query_text(const std::string& name, std::optional<std::string> fallback, std::size_t min_length = 0,
                         std::size_t max_length = 0) const;  // 0: no maximum
  std::int64_t query_int(const std::string& name, std::optional<std::int64_t> fallback,
                         std::optional<std::int64_t> minimum = {}, std::optional<std::int64_t> maximum = {}) const;
  bool query_bool(const std::string& name, std::optional<bool> fallback) const;

  // The body as a JSON object: parsed once; 422 when it is not sent as application/json,
  // is not JSON, or is not an object.
  const Json& json_body();
  // The body as any JSON value (lists allowed), same checks otherwise.
  const Json& json_value();

  // The request's database session (get_session): opened on first use, closed when the
  // request ends.
  Session& db();

 private:
  App& app_;
  const httplib::Request& request_;
  const std::string& body_text_;
  std::vector<std::pair<std::string, std::string>> path_params_;
  std::optional<Json> body_;
  std::optional<Session> session_;
};

using Handler = std::function<Reply(RequestContext&)>;

// One line of the route table.
struct RouteInfo {
  std::string method;
  std::string pattern;
  std::string group;
};

// Matching does not depend on the order routes are added in: of the routes whose pattern
// fits a path, the one with a literal segment where the others have a parameter wins,
// compared segment by segment from the left ("/holdings/new" beats "/holdings/{id}").
// Two routes of one method and one shape (the same literals in the same places; parameter
// names do not count) can never both be meant, so adding the second throws.
class Router {
 public:
  // `pattern` is a path with "{name}" segments, e.g. "/api/portfolio/holdings/{holding_id}".
  void add(const std::string& method, const std::string& pattern, Handler handler);
  // Handlers return a Reply, or Json (answered with status 200).
  template <class F>
    requires std::is_invocable_r_v<Json, F, RequestContext&> && (!std::is_invocable_r_v<Reply, F, RequestContext&>)
  void add(const std::string& method, const std::string& pattern, F handler) {
    add(method, pattern, Handler([handler = std::move(handler)](RequestContext& context) {
          return Reply::json(handler(context));
        }));
  }
  template <class F>
  void get(const std::string& pattern, F handler) { add("GET", pattern, std::move(handler)); }
  template <class F>
  void post(const std::string& pattern, F handler) { add("POST", pattern, std::move(handler)); }
  template <class F>
  void put(const std::string& pattern, F handler) { add("PUT", pattern, std::move(handler)); }
  template <class F>
  void patch(const std::string& pattern, F handler) { add("PATCH", pattern, std::move(handler)); }
  template <class F>
  void del(const std::string& pattern, F handler) { add("DELETE", pattern, std::move(handler)); }

  // The group named in the route table for routes added from now on.
  void set_group(std::string group) { group_ = std::move(group); }

  struct Match {
    const Handler* handler = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
    bool path_known = false;  // some route has this path (for 405)
  };
  // The most literal route whose pattern and method match (HEAD is served by GET).
  Match match(const std::string& method, const std::string& path) const;

  // Every route in the order it was added.
  std::vector<RouteInfo> route_table() const;

 private:
  struct Route {
    RouteInfo info;
    std::vector<std::string> segments;  // "{name}" for a parameter
    Handler handler;
  };
  std::vector<Route> routes_;         // in the order added
  std::vector<std::size_t> by_rank_;  // indexes into routes_, most literal first
  std::string group_;
};

// Whether a pattern segment is a "{name}" parameter.
bool is_parameter_segment(const std::string& segment);

// An endpoint group registers itself from its own file with an order value: groups mount
// in ascending order (then by name), which fixes the order of the route table. Matching
// never depends on it. Values in use are listed in ARCHITECTURE.md ("Adding a subsystem").
struct RouteGroup {
  int order;
  std::string name;
  std::function<void(Router&, App&)> mount;
};
std::vector<RouteGroup>& route_groups();
struct RouteGroupRegistration {
  RouteGroupRegistration(int order, std::string name, std::function<void(Router&, App&)> mount);
};

// Builds the router with every registered group in mount order. Throws std::logic_error
// when two groups share a name or two routes share a method and shape.
Router build_router(App& app);

}  // namespace nuvra
