/*
 * Drives the HTTP layer from outside: requests go through a running TestApp, and the tests check
 * the status, JSON and headers that come back. Small routes registered at namespace scope give
 * known outcomes (a thrown exception, a typed parameter, an echo), so a test can tell what
 * dispatch adds around a handler. Two callbacks set on the app, an error reporter and a
 * pending-upload marker, are counted to see when dispatch calls them. The StaticFrontEnd fixture
 * builds a small directory tree and starts an app over it to test file serving.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/files.h"
#include "http/router.h"
#include "http/server.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// Routes that exist only in the test binary, to drive the dispatch paths.
void mount_test_routes(Router& router, App&) {
  // The return type is spelled out because a body that only throws would deduce void. ErrorShapes
  // expects a fixed message in the answer in place of the exception's text.
  router.get("/api/test/boom", [](RequestContext&) -> Json { throw std::runtime_error("secret-free failure"); });
  router.get("/api/test/items/{item_id}", [](RequestContext& context) {
    return Json{{"id", context.path_int("item_id")},
                {"limit", context.query_int("limit", 15, 1, 50)},
                {"active", context.query_bool("only_active", true)}};
  });
  // The id picks the outcome: 404 and 500 throw, other numbers succeed, and text such as abc fails
  // in the first path_int call. The path sits under /api/portfolio so that a successful delete
  // counts as a change to upload.
  router.del("/api/portfolio/test-items/{item_id}", [](RequestContext& context) -> Json {
    if (context.path_int("item_id") == 404) throw HttpError::not_found(error_codes::not_found, "ไม่พบรายการ");
    if (context.path_int("item_id") == 500) throw std::runtime_error("broken");
    return Json{{"ok", true}};
  });
  router.post("/api/test/echo", [](RequestContext& context) { return context.json_body(); });
  // The object given here comes back nested, with its code at detail.code, whereas the 500 and 404
  // answers carry code at the top level beside a text detail.
  router.get("/api/test/conflict", [](RequestContext&) -> Json {
    throw HttpError(409, Json{{"error", "conflict"}, {"code", "cloud_newer"}});
  });
}
// Constructed during static initialization, so the group is registered before a test builds its
// TestApp.
const RouteGroupRegistration test_routes(90, "test-only", mount_test_routes);

TEST(Dispatch, ErrorShapes) {
  TestApp test;
  std::atomic<int> reports{0};
  // The reporter gets the path without its query string: /api/test/boom?token=abc is reported as
  // /api/test/boom. The counter is atomic because the callback may run on a server thread.
  test.app().set_error_reporter([&](const std::string& path, const std::string&) {
    EXPECT_EQ(path, "/api/test/boom");
    ++reports;
  });
  auto boom = test.get("/api/test/boom?token=abc");
  EXPECT_EQ(boom->status, 500);
  EXPECT_EQ(body_of(boom), (Json{{"detail", "internal server error"}, {"code", "internal_error"}}));
  EXPECT_EQ(reports.load(), 1);

  auto conflict = test.get("/api/test/conflict");
  EXPECT_EQ(conflict->status, 409);
  EXPECT_EQ(body_of(conflict)["detail"]["code"], "cloud_newer");

  auto missing = test.get("/api/nothing-here");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(body_of(missing), (Json{{"detail", "Not Found"}, {"code", "not_found"}}));
  // The path matches a route registered here for GET alone, so a POST answers 405 rather than 404.
  EXPECT_EQ(test.post("/api/test/items/3", Json::object())->status, 405);
}

TEST(Dispatch, TypedParametersAnswer422NotFound) {
  TestApp test;
  auto good = test.get("/api/test/items/7?limit=20&only_active=false");
  EXPECT_EQ(body_of(good), (Json{{"id", 7}, {"limit", 20}, {"active", false}}));
  struct Case { const char* path; Json loc; const char* type; };
  // limit accepts 1 to 50 inclusive, so 0 and 51 are the nearest values outside it, and each end
  // reports its own type.
  const Case cases[] = {
      {"/api/test/items/abc", {"path", "item_id"}, "int_parsing"},
      {"/api/test/items/1?limit=x", {"query", "limit"}, "int_parsing"},
      {"/api/test/items/1?limit=0", {"query", "limit"}, "greater_than_equal"},
      {"/api/test/items/1?limit=51", {"query", "limit"}, "less_than_equal"},
      {"/api/test/items/1?only_active=maybe", {"query", "only_active"}, "bool_parsing"},
  };
  for (const auto& c : cases) {
    auto reply = test.get(c.path);
    EXPECT_EQ(reply->status, 422) << c.path;
    Json error = body_of(reply)["detail"][0];
    EXPECT_EQ(error["loc"], c.loc) << c.path;
    EXPECT_EQ(error["type"], c.type) << c.path;
  }
  EXPECT_EQ(body_of(test.get("/api/test/items/1?limit=0"))["detail"][0]["msg"],
            "Input should be greater than or equal to 1");
}

TEST(Dispatch, PendingUploadMarkingRule) {
  struct Case { const char* method; const char* path; int status; bool marks; };
  // A row marks when a write under /api/ succeeds outside the sync and system areas. The two
  // exclusions match differently: /api/systemx is still excluded by its prefix, while /api/sync
  // without a trailing slash is not excluded and marks.
  const Case cases[] = {
      {"POST", "/api/portfolio/holdings", 200, true},   {"DELETE", "/api/portfolio/x", 204, true},
      {"PATCH", "/api/foreign-investment/t/1", 200, true}, {"GET", "/api/portfolio/summary", 200, false},
      {"POST", "/api/sync/upload", 200, false},          {"POST", "/api/system/telemetry/consent", 200, false},
      {"POST", "/api/systemx", 200, false},              {"POST", "/api/sync", 200, true},
      {"DELETE", "/api/portfolio/x", 404, false},        {"POST", "/api/portfolio/x", 500, false},
      {"POST", "/api/portfolio/x", 422, false},          {"POST", "/other", 200, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(marks_pending_upload(c.method, c.path, c.status), c.marks) << c.method << " " << c.path << " " << c.status;
  }

  TestApp test;
  std::atomic<int> marks{0};
  test.app().set_pending_upload_marker([&] { ++marks; });
  EXPECT_EQ(test.del("/api/portfolio/test-items/1")->status, 200);
  // Nothing waits here, so the marker must have run by the time the client holds the answer.
  EXPECT_EQ(marks.load(), 1);
  EXPECT_EQ(test.del("/api/portfolio/test-items/404")->status, 404);
  EXPECT_EQ(test.del("/api/portfolio/test-items/500")->status, 500);
  EXPECT_EQ(test.del("/api/portfolio/test-items/abc")->status, 422);
  // Still 1: the 404, the 500 and the 422 changed nothing worth uploading.
  EXPECT_EQ(marks.load(), 1);
  // The delete has already succeeded paths covered; here the marker itself throws, and the write
  // must still report its own success.
  test.app().set_pending_upload_marker([] { throw std::runtime_error("marker broke"); });
  EXPECT_EQ(test.put("/api/portfolio/app-settings", Json{{"theme", "x"}})->status, 200);  // never changes the answer
}

TEST(Dispatch, ForeignHostsAndCrossSiteWritesAreRefused) {
  TestApp test;
  // The body is valid JSON, so a request that passes the header checks reaches the echo route and
  // answers 200; a 421 or 403 therefore comes from the headers alone.
  auto with = [&](const std::string& method, const httplib::Headers& headers) {
    return test.send(method, "/api/test/echo", method == "GET" ? "" : "{\"a\":1}", "application/json", headers);
  };
  EXPECT_EQ(with("POST", {{"Host", "evil.test:" + std::to_string(test.port())}})->status, 421);
  EXPECT_EQ(with("POST", {{"Host", "127.0.0.1:1"}})->status, 421);
  EXPECT_EQ(with("POST", {{"Host", "localhost:" + std::to_string(test.port())}})->status, 200);

  EXPECT_EQ(with("POST", {{"Origin", "https://evil.test"}})->status, 403);
  // Browsers send the literal text null for an opaque origin, such as a sandboxed frame, so it has
  // to count as foreign rather than as an absent header.
  EXPECT_EQ(with("POST", {{"Origin", "null"}})->status, 403);
  EXPECT_EQ(with("POST", {{"Origin", test.base_url()}})->status, 200);
  EXPECT_EQ(with("POST", {{"Origin", "http://localhost:5173"}})->status, 200);
  // A plain form post (no JSON type) is refused before any handler runs.
  EXPECT_EQ(test.send("POST", "/api/test/echo", "a=1", "application/x-www-form-urlencoded")->status, 422);
}

TEST(Dispatch, CorsEchoesOnlyListedOrigins) {
  TestAppOptions options;
  // The stray spaces and the empty item between the commas are deliberate: the list must come out
  // as exactly the two trimmed origins used below.
  options.environment = {{"CORS_ORIGINS", " http://localhost:5173 ,, http://127.0.0.1:5173 "}};
  TestApp test(options);
  for (const std::string origin : {"http://localhost:5173", "http://127.0.0.1:5173"}) {
    auto reply = test.send("GET", "/api/health", "", "", {{"Origin", origin}});
    // The origin is echoed instead of a wildcard because browsers reject "*" on requests with
    // credentials. Vary then tells caches that the answer differs by Origin.
    EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(reply->get_header_value("Vary"), "Origin");
  }
  auto other = test.send("GET", "/api/health", "", "", {{"Origin", "http://evil.test"}});
  // An unlisted origin does not fail a plain read; leaving the header out makes the browser
  // withhold the answer from the page. A preflight from such an origin is refused outright with
  // 400, as checked at the end.
  EXPECT_EQ(other->status, 200);
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));

  auto preflight = test.send("OPTIONS", "/api/portfolio/app-settings", "", "",
                             {{"Origin", "http://localhost:5173"}, {"Access-Control-Request-Method", "PUT"},
                              {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(preflight->status, 200);
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "content-type");
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("PUT"), std::string::npos);
  auto refused = test.send("OPTIONS", "/api/portfolio/app-settings", "", "",
                           {{"Origin", "http://evil.test"}, {"Access-Control-Request-Method", "PUT"}});
  EXPECT_EQ(refused->status, 400);
}

class StaticFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing here creates dist, assets or docs, so the setup relies on write_file_atomic making
    // the parent directories. root lies one level below the temporary directory, which leaves room
    // for a file beside the build.
    root = temp.path() / "dist";
    write_file_atomic(root / "index.html", "<html>app</html>");
    write_file_atomic(root / "assets" / "index-3f2a.js", "console.log(1)");
    write_file_atomic(root / "robots.txt", "User-agent: *");
    write_file_atomic(root / "docs" / "index.html", "<html>docs</html>");
    write_file_atomic(temp.path() / "secret.txt", "secret");
    // The link's own path is inside the build but its target is not, so a check on the requested
    // path alone would let it through.
    fs::create_symlink(temp.path() / "secret.txt", root / "link.txt");
    TestAppOptions options;
    options.environment = {{"NUVRA_FRONTEND_DIR", root.string()}};
    test = std::make_unique<TestApp>(options);
  }
  // Members are destroyed in reverse order, so the app goes before the directory it serves from.
  // Keep temp declared ahead of test.
  TempDir temp;
  fs::path root;
  std::unique_ptr<TestApp> test;
};

TEST_F(StaticFrontEnd, CacheHeadersByPath) {
  // HTML pages name the hashed scripts, so a stored old page could ask for files that a newer
  // build no longer has.
  for (const char* path : {"/", "/index.html", "/docs/"}) {
    auto reply = test->get(path);
    EXPECT_EQ(reply->status, 200) << path;
    EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-cache, no-store, must-revalidate") << path;
    EXPECT_EQ(reply->get_header_value("Pragma"), "no-cache") << path;
  }
  auto script = test->get("/assets/index-3f2a.js");
  // 31536000 seconds is 365 days. A long life suits a file with a hash in its name, since changed
  // content gets a new name; robots.txt has no such name and gets no Cache-Control.
  EXPECT_EQ(script->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  auto robots = test->get("/robots.txt");
  EXPECT_EQ(robots->status, 200);
  EXPECT_FALSE(robots->has_header("Cache-Control"));
  EXPECT_EQ(test->get("/no-such-page")->status, 404);  // no fallback to index.html
  EXPECT_EQ(body_of(test->get("/api/health")), (Json{{"status", "ok"}}));  // the API wins
}

TEST_F(StaticFrontEnd, NothingOutsideTheBuildIsServed) {
  // The paths climb out with plain dots, encoded dots and encoded slashes. From /assets it takes
  // two steps up to reach secret.txt, from the root one.
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/..%2f..%2fsecret.txt", "/link.txt",
                           "/assets/%2e%2e/%2e%2e/secret.txt", "/.%2e/secret.txt"}) {
    auto reply = test->get(path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 404) << path;
    // The search also catches an error body that repeats the requested path, since most of these
    // paths contain the word.
    EXPECT_EQ(reply->body.find("secret"), std::string::npos) << path;
  }
}

TEST(Dispatch, RootWithoutFrontEndIsAJsonNote) {
  TestApp test;
  Json root = body_of(test.get("/"));
  EXPECT_EQ(root["name"], "Nuvra");
  EXPECT_EQ(root["docs"], "/docs");
  // Only the type of the note is checked, so its wording can change freely.
  EXPECT_TRUE(root["note"].is_string());
}

}  // namespace
}  // namespace nuvra::testing
