#include "http/router.h"

#include <algorithm>

#include "core/numbers.h"
#include "core/text.h"

namespace nuvra {

namespace {

Json query_loc(const std::string& name) { return Json::array({"query", name}); }

}  // namespace

Reply Reply::json(const Json& value, int status) {
  Reply reply;
  reply.status = status;
  reply.body = dump_json(value);
  return reply;
}

Reply Reply::text(std::string body, std::string content_type, int status) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::shared(std::vector<SharedBytes> parts, std::string content_type, int status) {
  Reply reply;
  reply.status = status;
  reply.parts = std::move(parts);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::empty(int status) {
  Reply reply;
  reply.status = status;
  reply.content_type.clear();
  return reply;
}

RequestContext::RequestContext(App& app, const httplib::Request& request,
                               std::vector<std::pair<std::string, std::string>> path_params)
    : app_(app), request_(request), path_params_(std::move(path_params)) {}

const std::string& RequestContext::path_text(const std::string& name) const {
  for (const auto& [key, value] : path_params_) {
    if (key == name) return value;
  }
  throw std::logic_error("route has no parameter " + name);
}

std::int64_t RequestContext::path_int(const std::string& name) const {
  auto value = parse_integer(path_text(name));
  if (!value) throw ValidationError(field_errors::type_error(Json::array({"path", name}), "int_parsing"));
  return *value;
}

std::optional<std::string> RequestContext::query(const std::string& name) const {
  if (!request_.has_param(name)) return std::nullopt;
  return request_.get_param_value(name);
}

std::string RequestContext::query_text(const std::string& name, std::optional<std::string> fallback,
                                       std::size_t min_length, std::size_t max_length) const {
  auto value = query(name);
  if (!value) {
    if (!fallback) throw ValidationError(field_errors::missing(query_loc(name)));
    return *fallback;
  }
  std::size_t length = utf8_length(*value);
  if (length < min_length) throw ValidationError(field_errors::string_too_short(query_loc(name), min_length));
  if (max_length > 0 && length > max_length) {
    throw ValidationError(field_errors::string_too_long(query_loc(name), max_length));
  }
  return sanitize_utf8(*value);
}

std::int64_t RequestContext::query_int(const std::string& name, std::optional<std::int64_t> fallback,
                                       std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum) const {
  auto text = query(name);
  if (!text) {
    if (!fallback) throw ValidationError(field_errors::missing(query_loc(name)));
    return *fallback;
  }
  auto value = parse_integer(*text);
  if (!value) throw ValidationError(field_errors::type_error(query_loc(name), "int_parsing"));
  if (minimum && *value < *minimum) {
    throw ValidationError(field_errors::limit(query_loc(name), "greater_than_equal", static_cast<double>(*minimum)));
  }
  if (maximum && *value > *maximum) {
    throw ValidationError(field_errors::limit(query_loc(name), "less_than_equal", static_cast<double>(*maximum)));
  }
  return *value;
}

bool RequestContext::query_bool(const std::string& name, std::optional<bool> fallback) const {
  auto text = query(name);
  if (!text) {
    if (!fallback) throw ValidationError(field_errors::missing(query_loc(name)));
    return *fallback;
  }
  std::string lowered = to_lower_ascii(trim(*text));
  for (const char* yes : {"true", "1", "yes", "on", "t", "y"}) {
    if (lowered == yes) return true;
  }
  for (const char* no : {"false", "0", "no", "off", "f", "n"}) {
    if (lowered == no) return false;
  }
  throw ValidationError(field_errors::type_error(query_loc(name), "bool_parsing"));
}

const Json& RequestContext::json_value() {
  if (body_) return *body_;
  std::string content_type = to_lower_ascii(request_.get_header_value("Content-Type"));
  // Requiring the JSON media type stops other web pages from posting "simple" forms here.
  bool is_json = starts_with(content_type, "application/json") ||
                 (content_type.find("+json") != std::string::npos && starts_with(content_type, "application/"));
  if (request_.body.empty()) throw ValidationError(field_errors::missing(Json::array({"body"})));
  if (!is_json) throw ValidationError(field_errors::json_invalid(Json::array({"body"})));
  auto parsed = parse_json(request_.body);
  if (!parsed) throw ValidationError(field_errors::json_invalid(Json::array({"body"})));
  body_ = std::move(*parsed);
  return *body_;
}

const Json& RequestContext::json_body() {
  const Json& value = json_value();
  if (!value.is_object()) throw ValidationError(field_errors::json_invalid(Json::array({"body"})));
  return value;
}

Session& RequestContext::db() {
  if (!session_) session_.emplace(app_.db().session());
  return *session_;
}

void Router::add(const std::string& method, const std::string& pattern, Handler handler) {
  Route route;
  route.method = method;
  for (auto& segment : split(pattern, '/')) {
    if (!segment.empty()) route.segments.push_back(segment);
  }
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
}

Router::Match Router::match(const std::string& method, const std::string& path) const {
  std::vector<std::string> parts;
  for (auto& segment : split(path, '/')) {
    if (!segment.empty()) parts.push_back(percent_decode(segment));
  }
  // A trailing "/" on a non-root path is a different path.
  bool trailing_slash = path.size() > 1 && path.back() == '/';
  Match result;
  for (const auto& route : routes_) {
    if (trailing_slash || route.segments.size() != parts.size()) continue;
    std::vector<std::pair<std::string, std::string>> params;
    bool matched = true;
    for (std::size_t i = 0; i < parts.size() && matched; ++i) {
      const std::string& segment = route.segments[i];
      if (segment.size() > 2 && segment.front() == '{' && segment.back() == '}') {
        params.emplace_back(segment.substr(1, segment.size() - 2), parts[i]);
      } else {
        matched = segment == parts[i];
      }
    }
    if (!matched) continue;
    result.path_known = true;
    if (route.method == method || (method == "HEAD" && route.method == "GET")) {
      result.handler = &route.handler;
      result.params = std::move(params);
      return result;
    }
  }
  return result;
}

std::vector<RouteGroup>& route_groups() {
  static std::vector<RouteGroup> groups;
  return groups;
}

RouteGroupRegistration::RouteGroupRegistration(MountOrder order, std::string name,
                                               std::function<void(Router&, App&)> mount) {
  route_groups().push_back({order, std::move(name), std::move(mount)});
}

Router build_router(App& app) {
  auto groups = route_groups();
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  Router router;
  for (const auto& group : groups) group.mount(router, app);
  return router;
}

}  // namespace nuvra
