// The one way the program talks to outside services. Every call has a total time-out,
// encoded query parameters, a cap on the reply size and TLS verification on. Log lines
// name the service, the path without its query, and the status; never a query string,
// cookie, crumb or token.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nuvra {

struct MultipartPart {
  std::string name;
  std::string data;
  std::string filename;      // empty for a plain field
  std::string content_type;  // empty for the default
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // scheme, host and already-encoded path (see url_path)
  std::vector<std::pair<std::string, std::string>> query;  // encoded by the client
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<MultipartPart> multipart;  // when not empty, sent as multipart/form-data
  std::chrono::milliseconds timeout{10000};
  std::size_t max_response_bytes = 32 * 1024 * 1024;
  std::string service = "http";  // logger name and label in log lines
  bool follow_redirects = true;
};

struct HttpResponse {
  int status = 0;                              // 0 when no reply arrived
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case; repeated ones joined by "\n"
  std::string error;                           // transport failure text; empty when a reply arrived

  bool transport_failed() const { return !error.empty(); }
  bool ok() const { return error.empty() && status >= 200 && status < 300; }
  std::string header(const std::string& lower_case_name) const;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Never throws for network trouble: a failed transfer comes back with `error` set.
  virtual HttpResponse send(const HttpRequest& request) = 0;
  // The program is stopping: transfers under way end now with an error, and so does every
  // later send, so no thread waits on the network while the program shuts down.
  virtual void shutdown() {}
};

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  HttpResponse send(const HttpRequest& request) override;
  void shutdown() override;

 private:
  std::mutex mutex_;  // guards stopping_
  bool stopping_ = false;
};

// Joins a base URL and path segments, percent-encoding each segment so that a symbol such
// as "../x?y" stays one segment: url_path("https://h", {"v8", "finance", "chart", "../x?y"}).
std::string url_path(const std::string& base, const std::vector<std::string>& segments);
// "a=1&b=x%20y" from pairs.
std::string encode_query(const std::vector<std::pair<std::string, std::string>>& query);
// The path of a URL without scheme, host or query, for log lines.
std::string loggable_path(const std::string& url);
// "Nuvra/<APP_VERSION>": sent with every request that names no User-Agent of its own.
const std::string& user_agent();

}  // namespace nuvra
