// Requests to the makers' market-data proxy, the only way to the Thai SEC fund data and
// the Bank of Thailand statistics. The proxy adds the upstream credentials; this program
// sends none. Callers own their time-outs, throttles and fallbacks.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "net/http_client.h"

namespace nuvra {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// A GET to `path_segments` under the proxy's base URL (each segment percent-encoded),
// with `Accept: application/json`, the query and the time-out. `trailing_slash` keeps
// the "/" some upstream paths require.
HttpRequest proxy_request(const App& app, const std::vector<std::string>& path_segments, QueryParams query,
                          std::chrono::milliseconds timeout, bool trailing_slash = false);

// The fund-data base under the proxy: {"sec", "v2", "fund"}.
std::vector<std::string> sec_fund_path(const std::vector<std::string>& tail);

// `items` of a reply body: the list, or an empty list when absent or null. Throws
// std::runtime_error when the body is not a JSON object.
Json items_of(const Json& body);

}  // namespace nuvra
