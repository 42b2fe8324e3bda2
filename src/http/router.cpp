/*
 * Finds the handler for a request and gives that handler checked access to the path, query and
 * body. At start-up build_router lets the registered groups add their routes, and each add keeps
 * up a ranked index, which match later walks to pick a handler and its path parameters. A
 * RequestContext built around those parameters turns bad client input into ValidationError, while
 * mistakes in the routes or in a handler's parameter names throw std::logic_error. The body is
 * parsed and the database session opened only when a handler asks for them.
 */
#include "http/router.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>

#include "core/numbers.h"
#include "core/text.h"

namespace nuvra {

namespace {

Json query_loc(const std::string& name) { return Json::array({"query", name}); }

// Deeper bodies are refused before they are parsed: copying or printing a value recurses
// once per level, and a few hundred kilobytes of brackets would exhaust the stack.
constexpr std::size_t MAX_BODY_DEPTH = 64;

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

// Clearing the default "application/json" matters: the server's dispatch sets a body only when the
// content type is not empty.
Reply Reply::empty(int status) {
  Reply reply;
  reply.status = status;
  reply.content_type.clear();
  return reply;
}

// The request and the body text are held by reference, so both must outlive the context; the path
// parameters are moved in and owned.
RequestContext::RequestContext(App& app, const httplib::Request& request, const std::string& body,
                               std::vector<std::pair<std::string, std::string>> path_params)
    : app_(app), request_(request), body_text_(body), path_params_(std::move(path_params)) {}

const std::string& RequestContext::path_text(const std::string& name) const {
  for (const auto& [key, value] : path_params_) {
    if (key == name) return value;
  }
  // A handler asking for a name its pattern lacks is a coding mistake, not bad input, so this is
  // no ValidationError and dispatch answers it with 500.
  throw std::logic_error("route has no parameter " + name);
}

std::int64_t RequestContext::path_int(const std::string& name) const {
  // Digits only: an id is never written with spaces or a sign.
  const std::string& text = path_text(name);
  // The empty test is needed because all_of is true for an empty range. "-5" fails here and gives
  // 422 without reaching parse_integer.
  bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  auto value = digits ? parse_integer(text) : std::nullopt;
  if (!value) throw ValidationError(field_errors::type_error(Json::array({"path", name}), "int_parsing"));
  return *value;
}

std::optional<std::string> RequestContext::query(const std::string& name) const {
  if (!request_.has_param(name)) return std::nullopt;
  return request_.get_param_value(name);
}

// The fallback is returned as it is: the length limits apply only to a value the client sent,
// measured before sanitize_utf8 runs.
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

// Both bounds are inclusive: with a minimum of 1, 1 passes and 0 is refused. The fallback is not
// checked against them.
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

// " YES " is trimmed and lowered to "yes", so it is true. A parameter sent with an empty value
// matches no word and throws rather than taking the fallback.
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

// body_ is filled only after every check has passed, so a failed call caches nothing and the next
// one checks again. An empty body is reported as missing whatever its media type.
const Json& RequestContext::json_value() {
  if (body_) return *body_;
  // Requiring the JSON media type stops other web pages from posting "simple" forms here.
  // The media type is compared whole, its parameters (charset) aside.
  std::string content_type = request_.get_header_value("Content-Type");
  std::string media_type = to_lower_ascii(trim(content_type.substr(0, content_type.find(';'))));
  // "application/" and "+json" take 12 and 5 characters, so a size over 17 demands at least one
  // character between them: "application/x+json" (18) passes, "application/+json" (17) does not.
  bool is_json = media_type == "application/json" ||
                 (starts_with(media_type, "application/") && media_type.size() > 17 &&
                  media_type.compare(media_type.size() - 5, 5, "+json") == 0);
  if (body_text_.empty()) throw ValidationError(field_errors::missing(Json::array({"body"})));
  if (!is_json) {
    FieldError error = field_errors::json_invalid(Json::array({"body"}));
    error.msg = "JSON decode error: the body must be sent with Content-Type: application/json";
    throw ValidationError(std::move(error));
  }
  if (json_nesting_exceeds(body_text_, MAX_BODY_DEPTH)) {
    throw ValidationError(FieldError{Json::array({"body"}),
                                     "JSON nesting is deeper than " + std::to_string(MAX_BODY_DEPTH) + " levels",
                                     "json_too_deep"});
  }
  auto parsed = parse_json(body_text_);
  if (!parsed) throw ValidationError(field_errors::json_invalid(Json::array({"body"})));
  body_ = std::move(*parsed);
  return *body_;
}

const Json& RequestContext::json_body() {
  const Json& value = json_value();
  if (!value.is_object()) throw ValidationError(field_errors::json_invalid(Json::array({"body"})));
  return value;
}

// The session is a member of the context, so everything one handler does through db() shares it.
Session& RequestContext::db() {
  if (!session_) session_.emplace(app_.db().session());
  return *session_;
}

// More than two characters means a name is required: "{}" counts as a literal segment.
bool is_parameter_segment(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

namespace {

// Parameters compare equal whatever their names: "/a/{x}" and "/a/{y}" are one shape.
bool same_shape(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool a_parameter = is_parameter_segment(a[i]);
    if (a_parameter != is_parameter_segment(b[i]) || (!a_parameter && a[i] != b[i])) return false;
  }
  return true;
}

// True when `a` should be tried before `b`. Only patterns of one length can fit one path,
// and two that do have the same literals wherever both have one; so among them, the
// pattern with a literal at the first place where the other has a parameter is the more
// literal fit. Ordering by length, then by that rule, is a total order, so sorting by it
// is well defined.
bool more_literal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool a_parameter = is_parameter_segment(a[i]);
    // For "/holdings/new" against "/holdings/{id}" the first segments are both literals and decide
    // nothing; at the second, the literal goes first.
    if (a_parameter != is_parameter_segment(b[i])) return !a_parameter;
  }
  // Patterns with parameters in the same places, such as "/a/b" and "/c/d", rank equal. The sort
  // needs false in both directions for such a pair.
  return false;
}

}  // namespace

void Router::add(const std::string& method, const std::string& pattern, Handler handler) {
  Route route;
  route.info = {method, pattern, group_};
  for (auto& segment : split(pattern, '/')) {
    // Empty segments are dropped here and in match, so "/a//b" and "/a/b" are the same pattern.
    if (!segment.empty()) route.segments.push_back(segment);
  }
  // The check runs before anything is stored, so a refused route leaves the table unchanged. The
  // same shape under another method is allowed.
  for (const auto& other : routes_) {
    if (other.info.method == method && same_shape(other.segments, route.segments)) {
      throw std::logic_error("route " + method + " " + pattern + " (" + group_ + ") has the shape of " +
                             other.info.pattern + " (" + other.info.group + ")");
    }
  }
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
  // An index stays valid when routes_ grows and moves its elements; a pointer would not.
  by_rank_.push_back(routes_.size() - 1);
  std::stable_sort(by_rank_.begin(), by_rank_.end(), [this](std::size_t a, std::size_t b) {
    return more_literal(routes_[a].segments, routes_[b].segments);
  });
}

// The returned handler points into routes_, so the router must outlive the match and take no new
// routes while it is in use.
Router::Match Router::match(const std::string& method, const std::string& path) const {
  std::vector<std::string> parts;
  for (auto& segment : split(path, '/')) {
    // Decoding after the split keeps "a%2Fb" as one segment, "a/b", which can fill a single
    // parameter.
    if (!segment.empty()) parts.push_back(percent_decode(segment));
  }
  // A trailing "/" on a non-root path is a different path.
  bool trailing_slash = path.size() > 1 && path.back() == '/';
  Match result;
  if (trailing_slash) return result;
  for (std::size_t index : by_rank_) {
    const Route& route = routes_[index];
    if (route.segments.size() != parts.size()) continue;
    std::vector<std::pair<std::string, std::string>> params;
    bool matched = true;
    for (std::size_t i = 0; i < parts.size() && matched; ++i) {
      const std::string& segment = route.segments[i];
      if (is_parameter_segment(segment)) {
        params.emplace_back(segment.substr(1, segment.size() - 2), parts[i]);
      } else {
        matched = segment == parts[i];
      }
    }
    if (!matched) continue;
    result.path_known = true;
    // A fitting path with the wrong method does not end the search: with GET "/a/new" and DELETE
    // "/a/{id}", a DELETE of "/a/new" goes on to the second route.
    if (route.info.method == method || (method == "HEAD" && route.info.method == "GET")) {
      result.handler = &route.handler;
      result.params = std::move(params);
      return result;
    }
  }
  return result;
}

std::vector<RouteInfo> Router::route_table() const {
  std::vector<RouteInfo> table;
  table.reserve(routes_.size());
  for (const auto& route : routes_) table.push_back(route.info);
  return table;
}

// A function-local static is built on the first call, so registrations during static
// initialisation find a ready list whichever file runs first.
std::vector<RouteGroup>& route_groups() {
  static std::vector<RouteGroup> groups;
  return groups;
}

RouteGroupRegistration::RouteGroupRegistration(int order, std::string name, std::function<void(Router&, App&)> mount) {
  route_groups().push_back({order, std::move(name), std::move(mount)});
}

Router build_router(App& app) {
  // This is a copy, so the sort below leaves the registered list as it was.
  auto groups = route_groups();
  // Registration runs at static initialisation, whose order across files is the linker's:
  // sorting by order value and name makes the table the same in every build.
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return std::tie(a.order, a.name) < std::tie(b.order, b.name); });
  // Two groups of one name can have different order values and so not be neighbours after the
  // sort; the set finds them anyway.
  std::set<std::string> names;
  for (const auto& group : groups) {
    if (!names.insert(group.name).second) throw std::logic_error("two route groups named " + group.name);
  }
  Router router;
  for (const auto& group : groups) {
    // The name must be set before mount runs, because add stamps the current group onto each
    // route.
    router.set_group(group.name);
    group.mount(router, app);
  }
  return router;
}

}  // namespace nuvra
