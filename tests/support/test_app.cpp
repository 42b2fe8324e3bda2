/*
 * Builds an application around a closed-off environment and, if asked, serves it from a background
 * thread. The constructor goes from environment to config to App, then binds the server, starts
 * the app and finally runs the server; stop() takes this down in the opposite direction. The
 * request helpers each use a new client aimed at the bound port, and body_of turns their results
 * into JSON.
 */
#include "support/test_app.h"

#include "core/logging.h"

namespace nuvra::testing {

Environment hermetic_environment(const std::filesystem::path& data_dir) {
  const std::string nowhere = "http://127.0.0.1:9";
  Environment environment = {
      {"PORTFOLIO_DATA_DIR", data_dir.string()},
      {"CORS_ORIGINS", "http://localhost:5173"},
      {"NUVRA_FRONTEND_DIR", (data_dir / "no-frontend").string()},
      {"NUVRA_CREDENTIAL_STORE", "memory"},
      // Daily jobs fire only when a test asks (Scheduler::run_due), never from a timer.
      {"NUVRA_SCHEDULER", "manual"},
  };
  for (const char* name :
       {"MARKET_DATA_PROXY_URL", "UPDATE_MANIFEST_URL", "PAYMENT_WORKER_URL", "YAHOO_FINANCE_URL", "THAI_GOLD_FEED_URL",
        "LISTING_SERVICE_URL", "TELEMETRY_INGEST_URL", "GOOGLE_OAUTH_AUTH_URL", "GOOGLE_OAUTH_TOKEN_URL",
        "GOOGLE_AD_MANAGER_API_URL", "GOOGLE_ADSENSE_API_URL", "YOUTUBE_ANALYTICS_API_URL", "LAZADA_AUTH_URL",
        "LAZADA_API_URL", "SHOPEE_API_URL", "TIKTOKSHOP_AUTH_URL", "TIKTOKSHOP_TOKEN_URL", "TIKTOKSHOP_API_URL"}) {
    environment[name] = nowhere;
  }
  // Replaces the user's real home folder, so a path derived from this entry falls inside the
  // test's data folder.
  environment["HOME"] = data_dir.string();
  return environment;
}

TestApp::TestApp(TestAppOptions options) {
  init_logging(LogLevel::warning);
  if (options.data_dir) {
    data_dir_ = *options.data_dir;
  } else {
    temp_ = std::make_unique<TempDir>();
    data_dir_ = temp_->path() / "data";
  }
  Environment environment = hermetic_environment(data_dir_);
  // Applied after the defaults, so a test can override any of them, including the unreachable
  // service addresses.
  for (auto& [key, value] : options.environment) environment[key] = value;
  clock_ = std::make_shared<ManualClock>(options.now);
  Config config = Config::load(environment, {});
  // The fixed seed gives each TestApp the same random sequence, so values drawn in the same order
  // repeat between runs.
  app_ = std::make_unique<App>(std::move(config), clock_, std::make_shared<SeededRandom>(42),
                               std::make_shared<CurlHttpClient>());
  if (options.serve) {
    server_ = std::make_unique<HttpServer>(*app_);
    // Binding to port 0 lets the system pick a free port, which is known before App::start() runs.
    // Requests are served only from run(), after start() has returned.
    port_ = server_->bind(0);
  }
  if (options.start) app_->start();
  if (server_) {
    // The constructor returns only once the server reports that it is running, so a test can send
    // a request straight away.
    thread_ = std::thread([this] { server_->run(); });
    while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestApp::~TestApp() { stop(); }

// The order matters: stopping the server lets run() return, the join waits for that, and only then
// is the app stopped, with the serving thread gone. The checks allow for a TestApp without a
// server and for the destructor calling this again after a test did.
void TestApp::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  if (app_) app_->stop();
}

httplib::Client TestApp::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60, 0);
  client.set_connection_timeout(5, 0);
  return client;
}

httplib::Result TestApp::get(const std::string& path) const { return client().Get(path.c_str()); }
httplib::Result TestApp::del(const std::string& path) const { return client().Delete(path.c_str()); }

httplib::Result TestApp::post(const std::string& path, const Json& body) const {
  return client().Post(path.c_str(), dump_json(body), "application/json");
}
httplib::Result TestApp::put(const std::string& path, const Json& body) const {
  return client().Put(path.c_str(), dump_json(body), "application/json");
}
httplib::Result TestApp::patch(const std::string& path, const Json& body) const {
  return client().Patch(path.c_str(), dump_json(body), "application/json");
}

httplib::Result TestApp::send(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& content_type, const httplib::Headers& headers) const {
  // The local variable hides the method of the same name, hence the explicit this.
  auto client = this->client();
  httplib::Request request;
  request.method = method;
  request.path = path;
  request.headers = headers;
  request.body = body;
  if (!content_type.empty()) request.set_header("Content-Type", content_type);
  return client.send(request);
}

Json body_of(const httplib::Result& result) {
  // An empty result means that no reply arrived. It yields null just like a body that is not JSON,
  // so a test that must tell them apart has to check the result itself.
  if (!result) return nullptr;
  auto parsed = parse_json(result->body);
  return parsed ? *parsed : Json(nullptr);
}

}  // namespace nuvra::testing
