/*
 * Sends HTTP requests through libcurl and turns each outcome, good or bad, into an HttpResponse. A
 * send takes the calling thread's reusable handle, sets every option afresh, and lets callbacks
 * fill the response while curl runs. Sockets are opened and closed through a process-wide table
 * that remembers which client opened them. Shutdown first makes later sends fail, then uses that
 * table to break the client's open connections. The URL helpers at the end build encoded addresses
 * and cut them down for log lines.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/config.h"
#include "core/logging.h"
#include "core/text.h"

namespace nuvra {

namespace {

// Lets unique_ptr own a curl handle, so a thread's handle and its kept connections are released
// when the thread ends.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One handle per thread, reset between calls, so connections are reused.
CURL* thread_handle() {
  thread_local std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  // A reset clears the options but keeps live connections. Without it the handle would carry over
  // settings from the previous call, including pointers to that call's local variables.
  curl_easy_reset(handle.get());
  return handle.get();
}

// Links the curl callbacks to one send. It points at that call's local response, so it is valid
// only while the transfer runs.
struct Transfer {
  HttpResponse* response;
  std::size_t limit;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  // The size is checked before appending, so the body never grows past the limit: with a limit of
  // 100 and 90 bytes held, a chunk of 20 is refused whole. The flag lets send() tell this apart
  // from other write errors.
  if (transfer->response->body.size() + bytes > transfer->limit) {
    transfer->too_large = true;
    return 0;  // aborts the transfer
  }
  transfer->response->body.append(data, bytes);
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Each reply in a chain starts with its own status line, so clearing here leaves only the
  // headers of the last one. Lines without a colon, such as the blank line that ends the headers,
  // are skipped.
  if (starts_with(line, "HTTP/")) {
    transfer->response->headers.clear();  // a new reply after a redirect
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = to_lower_ascii(trim_view(line.substr(0, colon)));
    std::string value = trim(line.substr(colon + 1));
    // Repeated headers are joined rather than overwritten, so two set-cookie lines "a=1" and "b=2"
    // are stored as "a=1\nb=2".
    auto& slot = transfer->response->headers[name];
    slot = slot.empty() ? value : slot + "\n" + value;
  }
  return size * count;
}

}  // namespace

// The open sockets of every client's transfers, by the client that opened them, so that
// shutdown() can end a client's transfers. Process-wide: a connection a thread's handle
// keeps for reuse can outlive the client that opened it, so the close callback never
// touches a client, only this table.
class SocketRegistry {
 public:
  static SocketRegistry& instance() {
    static auto* registry = new SocketRegistry();  // never destroyed: handles close sockets at thread exit
    return *registry;
  }
  static curl_socket_t open(void* owner, curlsocktype, struct curl_sockaddr* address) {
    auto& registry = instance();
    // The lock covers the stopped check, the socket call and the table entry together. Otherwise
    // stop() could run in between and miss a socket that is just being opened.
    std::lock_guard lock(registry.mutex_);
    if (registry.stopped_.count(owner)) return CURL_SOCKET_BAD;
    int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd >= 0) registry.owners_[fd] = owner;
    return fd;
  }
  static int close(void*, curl_socket_t fd) {
    auto& registry = instance();
    {
      // The entry goes before the descriptor is closed. Once closed, the number can be reused at
      // once by another thread, and a late erase would remove that thread's new entry.
      std::lock_guard lock(registry.mutex_);
      registry.owners_.erase(fd);
    }
    return ::close(fd);
  }
  void stop(const void* owner) {
    std::lock_guard lock(mutex_);
    stopped_.insert(owner);
    // Shutting a socket down wakes the transfer waiting on it at once; curl then closes it.
    for (const auto& [fd, opener] : owners_) {
      if (opener == owner) ::shutdown(fd, SHUT_RDWR);
    }
  }
  // Clients are known by address only. Without this, a later client created at the same address
  // would be refused every new socket.
  void forget(const void* owner) {
    std::lock_guard lock(mutex_);
    stopped_.erase(owner);
  }

 private:
  std::mutex mutex_;  // guards owners_ and stopped_
  std::map<int, const void*> owners_;
  std::set<const void*> stopped_;
};

CurlHttpClient::~CurlHttpClient() { SocketRegistry::instance().forget(this); }

void CurlHttpClient::shutdown() {
  {
    // The flag turns away sends that have not started. One already past that check is still
    // refused if it asks for a new socket once the registry has marked this client as stopped.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  SocketRegistry::instance().stop(this);
}

// The lookup is exact, so "Content-Type" finds nothing where "content-type" does. A missing header
// and an empty one both give an empty string.
std::string HttpResponse::header(const std::string& lower_case_name) const {
  auto found = headers.find(lower_case_name);
  return found == headers.end() ? "" : found->second;
}

CurlHttpClient::CurlHttpClient() {
  // curl's global setup must run once per process, however many clients are created and on
  // whichever threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
  HttpResponse response;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      response.error = "shutting down";
      return response;
    }
  }
  Transfer transfer{&response, request.max_response_bytes};
  CURL* handle = thread_handle();
  if (!handle) {
    response.error = "http client unavailable";
    return response;
  }
  std::string url = request.url;
  // A URL that already has a query is extended: "/a?x=1" with the pair b, 2 becomes "/a?x=1&b=2".
  if (!request.query.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + encode_query(request.query);

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Keeps curl from using signals for time-outs, which is needed when several threads run
  // transfers.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same schemes as the first request, so a reply cannot send the
  // transfer on to a file or another protocol.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent().c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &SocketRegistry::open);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &SocketRegistry::close);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, nullptr);

  struct curl_slist* headers = nullptr;
  // curl copies each line, so the temporary string may go, but the list itself must live until the
  // transfer has ended.
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);

  curl_mime* mime = nullptr;
  if (!request.multipart.empty()) {
    mime = curl_mime_init(handle);
    for (const auto& part : request.multipart) {
      curl_mimepart* field = curl_mime_addpart(mime);
      curl_mime_name(field, part.name.c_str());
      curl_mime_data(field, part.data.data(), part.data.size());
      if (!part.filename.empty()) curl_mime_filename(field, part.filename.c_str());
      if (!part.content_type.empty()) curl_mime_type(field, part.content_type.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
  } else if (request.method != "GET" || !request.body.empty()) {
    // The size has to be set before the body is copied. Curl then takes exactly that many bytes,
    // including zero bytes, instead of stopping at the first one.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  }
  if (request.method != "GET" && request.method != "POST") {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET" && request.multipart.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }

  CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (headers) curl_slist_free_all(headers);
  if (mime) curl_mime_free(mime);

  // The status line may have arrived before the failure, so status and partial body are wiped to
  // keep a cut-off reply from passing as a 200. An HTTP error such as 404 does not come this way:
  // it keeps its status and body, and error stays empty.
  if (code != CURLE_OK) {
    response.error = transfer.too_large ? "response too large" : curl_easy_strerror(code);
    response.status = 0;
    response.body.clear();
    logger(request.service)->warn("{} {} failed: {}", request.method, loggable_path(request.url), response.error);
    return response;
  }
  response.status = static_cast<int>(status);
  if (response.status >= 400) {
    logger(request.service)->info("{} {} -> {}", request.method, loggable_path(request.url), response.status);
  }
  return response;
}

std::string url_path(const std::string& base, const std::vector<std::string>& segments) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on `"/" + text` here.
  for (const auto& segment : segments) {
    url += '/';
    url += percent_encode(segment);
  }
  return url;
}

// Pairs keep their order and repeated keys are all written. An empty list gives an empty string,
// without a "?".
std::string encode_query(const std::vector<std::pair<std::string, std::string>>& query) {
  std::string text;
  for (const auto& [key, value] : query) {
    if (!text.empty()) text += "&";
    text += percent_encode(key) + "=" + percent_encode(value);
  }
  return text;
}

std::string loggable_path(const std::string& url) {
  std::string_view view(url);
  if (auto scheme = view.find("://"); scheme != std::string_view::npos) {
    view.remove_prefix(scheme + 3);
    auto slash = view.find('/');
    view = slash == std::string_view::npos ? std::string_view("/") : view.substr(slash);
  }
  if (auto mark = view.find_first_of("?#"); mark != std::string_view::npos) view = view.substr(0, mark);
  return std::string(view);
}

const std::string& user_agent() {
  static const std::string agent = std::string(APP_TITLE) + "/" + APP_VERSION;
  return agent;
}

}  // namespace nuvra
