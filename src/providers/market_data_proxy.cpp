/*
 * Builds GET requests for the market-data proxy and unpacks the `items` list of its replies;
 * sending and error handling stay with the caller.
 */
#include "providers/market_data_proxy.h"

#include <stdexcept>

namespace nuvra {

HttpRequest proxy_request(const App& app, const std::vector<std::string>& path_segments, QueryParams query,
                          std::chrono::milliseconds timeout, bool trailing_slash) {
  HttpRequest request;
  request.url = url_path(app.config().market_data_proxy_url, path_segments);
  // Added after the path is built, because a slash inside a segment would be percent-encoded.
  if (trailing_slash) request.url += "/";
  request.query = std::move(query);
  request.headers = {{"Accept", "application/json"}};
  request.timeout = timeout;
  request.max_response_bytes = 16 * 1024 * 1024;
  request.service = "market-data-proxy";
  return request;
}

std::vector<std::string> sec_fund_path(const std::vector<std::string>& tail) {
  std::vector<std::string> segments = {"sec", "v2", "fund"};
  segments.insert(segments.end(), tail.begin(), tail.end());
  return segments;
}

Json items_of(const Json& body) {
  if (!body.is_object()) throw std::runtime_error("reply is not a JSON object");
  const Json* items = json_member(body, "items");
  // A missing list means no rows, but an `items` of another type throws, so a malformed reply
  // isn't mistaken for an empty one.
  if (!items || items->is_null()) return Json::array();
  if (!items->is_array()) throw std::runtime_error("items is not a list");
  return *items;
}

}  // namespace nuvra
