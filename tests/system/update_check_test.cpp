// GET /api/system/version and GET /api/system/update-check against a fake release manifest.
#include "system/update_check.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "net/http_client.h"
#include "support/fake_upstream.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// Drives the version and update-check endpoints of a test app and compares their JSON answers with
// fixed expectations, after a direct test of the version parser. The fixture starts an app whose
// manifest address points at a fake upstream server; a test places a manifest or a faulty reply
// there, runs the check and reads the answer. Three outcomes are told apart: a usable manifest,
// readable JSON of the wrong shape (the data message), and a manifest that could not be fetched or
// parsed (the network message). The expected values are written around a running version of 1.1.6.
constexpr const char* MANIFEST_PATH = "/releases/latest.json";

TEST(SystemVersion, AnswersTheBuiltVersionWhichOutsideServicesSeeToo) {
  FakeUpstream upstream;
  upstream.json("/anything", Json::object());
  TestApp test;
  auto reply = test.get("/api/system/version");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, dump_json(Json{{"version", APP_VERSION}, {"platform", "linux"}}));  // keys in this order
  // Has to be checked before the request below, which goes to this same fake server.
  EXPECT_EQ(upstream.total(), 0) << "answered locally";

  HttpRequest request;
  request.url = upstream.url() + "/anything";
  ASSERT_TRUE(test.app().http().send(request).ok());
  auto sent = upstream.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The expected header is built from the endpoint's own answer, so the two places that report a
  // version cannot drift apart.
  EXPECT_EQ(sent[0].headers.find("User-Agent")->second, "Nuvra/" + body_of(reply)["version"].get<std::string>());
}

TEST(ParseVersion, ReadsLenientlyAndNeverFails) {
  // Parts are split at dots and only the leading digits of a part count: "1.2rc7.4x" gives 1, 2,
  // 4. A part without leading digits is 0 and the rest is still read, so "x1.2.3" gives 0, 2, 3.
  // Parts after the third are dropped, and a number too large for 64 bits stops at the maximum
  // instead of wrapping round to a small one.
  const std::vector<std::pair<std::string, VersionTriple>> cases = {
      {"1.1.6", {1, 1, 6}},          {"v1.2", {1, 2, 0}},          {"1.10.3-beta", {1, 10, 3}},
      {"word", {0, 0, 0}},           {"", {0, 0, 0}},              {"  Vv2.0.1 \n", {2, 0, 1}},
      {"1.2.3.4", {1, 2, 3}},        {"1..3", {1, 0, 3}},          {"1.2rc7.4x", {1, 2, 4}},
      {"7", {7, 0, 0}},              {"x1.2.3", {0, 2, 3}},
      {"99999999999999999999999.1", {~0ull, 1, 0}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_version(text), expected) << "'" << text << "'";
  EXPECT_LT(parse_version("1.1.6"), parse_version("v1.1.10"));  // numeric, not text, order
  // Equal versions must not order before each other; the first row of the comparison table below
  // expects no update for 1.1.6 against 1.1.6.
  EXPECT_FALSE(parse_version("1.1.6") < parse_version("1.1.6"));
}

class UpdateCheck : public ::testing::Test {
 protected:
  // Declared before the app, so it is destroyed after it and the app never outlives the server it
  // fetches from.
  FakeUpstream upstream;
  std::unique_ptr<TestApp> test;

  // The address enters through the app's environment when the app is built, so changing it takes a
  // new app. A test that calls this again replaces the one SetUp made.
  void start(const std::string& manifest_url) {
    TestAppOptions options;
    options.environment["UPDATE_MANIFEST_URL"] = manifest_url;
    test = std::make_unique<TestApp>(options);
  }
  void SetUp() override { start(upstream.url() + MANIFEST_PATH); }

  // The answer, which must always come with status 200.
  Json check() {
    auto reply = test->get("/api/system/update-check");
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions only work in functions that
    // return void; the early return below takes their place.
    EXPECT_TRUE(reply);
    if (!reply) return nullptr;
    EXPECT_EQ(reply->status, 200);
    return body_of(reply);
  }
  // Loops call this repeatedly, so the new manifest has to replace the earlier one on the same
  // path, and the app has to fetch again for each check instead of reusing an answer.
  Json check_manifest(const Json& manifest) {
    upstream.json(MANIFEST_PATH, manifest);
    return check();
  }
};

TEST_F(UpdateCheck, ComparesTheManifestVersionWithTheRunningOne) {
  // The version and the expected latest are Json rather than strings so that a row can hold null.
  struct Case {
    Json version;
    Json expected_latest;
    bool update_available;
  };
  // Surrounding blanks are trimmed but a leading "v" is kept in the answer. "1.1" reads as 1.1.0
  // and is therefore older than 1.1.6. "garbage" reads as 0.0.0, so it is echoed back without
  // offering an update, while blank text becomes null.
  const std::vector<Case> cases = {
      {"1.1.6", "1.1.6", false},      {"1.2.0", "1.2.0", true},     {"v1.1.10", "v1.1.10", true},
      {" 1.1.7 \n", "1.1.7", true},   {"1.1.5", "1.1.5", false},    {"1.1", "1.1", false},
      {"garbage", "garbage", false},  {"", nullptr, false},         {"   ", nullptr, false},
      {nullptr, nullptr, false},
  };
  for (const auto& each : cases) {
    Json answer = check_manifest({{"version", each.version}, {"download_url", "https://example.test/nuvra"}});
    SCOPED_TRACE(dump_json(each.version));
    EXPECT_EQ(answer["current"], "1.1.6");
    EXPECT_EQ(answer["latest"], each.expected_latest);
    EXPECT_EQ(answer["update_available"], each.update_available);
    // These manifests name no lowest supported version, so even a newer release is not forced.
    EXPECT_EQ(answer["force_update"], false);
    EXPECT_EQ(answer["error"], nullptr);
  }
}

TEST_F(UpdateCheck, ForcesAnUpdateOnlyBelowTheLowestSupportedVersion) {
  // Forcing needs a minimum strictly above 1.1.6: "1.2" reads as 1.2.0 and forces, 1.1.6 itself
  // does not. Blank, unreadable and null minimums must not lock users into an update.
  const std::vector<std::pair<Json, bool>> cases = {
      {"1.2", true},     {"v1.1.7", true},  {"1.1.6", false},  {"1.0.9", false}, {"", false},
      {"  ", false},     {"word", false},   {nullptr, false},
  };
  for (const auto& [minimum, forced] : cases) {
    SCOPED_TRACE(dump_json(minimum));
    Json answer = check_manifest({{"version", "1.2.0"}, {"min_supported_version", minimum}});
    EXPECT_EQ(answer["force_update"], forced);
    // The offered version stays at 1.2.0, so this flag must not move with the minimum.
    EXPECT_EQ(answer["update_available"], true);
  }
  // Here the key is absent altogether, which must act like the null row above.
  EXPECT_EQ(check_manifest({{"version", "1.2.0"}})["force_update"], false);
}

TEST_F(UpdateCheck, FillsEveryFieldFromAFullManifest) {
  Json answer = check_manifest({{"version", "1.2.0"},
                                {"min_supported_version", "1.0.0"},
                                {"download_url", "https://example.test/all"},
                                {"platforms", {{"linux", {{"download_url", "https://example.test/linux"}}},
                                               {"darwin", {{"download_url", "https://example.test/mac"}}}}},
                                {"notes", "  แก้ไขข้อผิดพลาด \n"},
                                {"released_at", "2026-05-01T09:00:00+07:00"}});
  // Comparing the serialised text pins the key order and the unescaped Thai as well as the values.
  // The Linux link wins over the general one, the notes are trimmed and the date keeps its offset
  // as sent.
  EXPECT_EQ(dump_json(answer),
            R"({"current":"1.1.6","latest":"1.2.0","update_available":true,"force_update":false,)"
            R"("download_url":"https://example.test/linux","notes":"แก้ไขข้อผิดพลาด",)"
            R"("released_at":"2026-05-01T09:00:00+07:00","platform":"linux","error":null})");
  auto requests = upstream.requests();
  // One check makes exactly one fetch. ASSERT stops the test here, since the lines below index the
  // first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, MANIFEST_PATH);
  auto accept = requests[0].headers.find("Accept");
  ASSERT_NE(accept, requests[0].headers.end());
  EXPECT_EQ(accept->second, "application/json");
}

TEST_F(UpdateCheck, ManifestWithoutVersionStillGivesItsLinkAndNotes) {
  Json answer = check_manifest({{"download_url", "https://example.test/all"}, {"notes", "hello"}});
  // A missing version is not an error, unlike a version of the wrong type: the other fields are
  // still delivered.
  EXPECT_EQ(answer["latest"], nullptr);
  EXPECT_EQ(answer["update_available"], false);
  EXPECT_EQ(answer["download_url"], "https://example.test/all");
  EXPECT_EQ(answer["notes"], "hello");
  EXPECT_EQ(answer["error"], nullptr);
}

TEST_F(UpdateCheck, ChoosesThePlatformLinkAndFallsBackToTheTopLevelOne) {
  const Json top = "https://example.test/all";
  // The platform link is used only when it is non-empty text inside an object under "linux". Other
  // shapes fall back without an error, even the number 7, which as a top-level link would spoil
  // the whole manifest.
  const std::vector<std::pair<Json, Json>> cases = {
      {{{"linux", {{"download_url", "https://example.test/linux"}}}}, "https://example.test/linux"},
      {{{"linux", {{"download_url", ""}}}}, top},
      {{{"linux", {{"download_url", 7}}}}, top},
      {{{"linux", "https://example.test/linux"}}, top},
      {{{"darwin", {{"download_url", "https://example.test/mac"}}}}, top},
      {Json::array({{{"download_url", "https://example.test/list"}}}), top},
      {"linux", top},
  };
  for (const auto& [platforms, expected] : cases) {
    SCOPED_TRACE(dump_json(platforms));
    EXPECT_EQ(check_manifest({{"version", "1.2.0"}, {"download_url", top}, {"platforms", platforms}})["download_url"],
              expected);
  }
  EXPECT_EQ(check_manifest({{"version", "1.2.0"}, {"download_url", ""}})["download_url"], nullptr);
  EXPECT_EQ(check_manifest({{"version", "1.2.0"}, {"download_url", nullptr}})["download_url"], nullptr);
}

TEST_F(UpdateCheck, EmptyOrNullNotesAndDatesAreNull) {
  Json answer = check_manifest({{"version", "1.2.0"}, {"notes", "   "}, {"released_at", ""}});
  EXPECT_EQ(answer["notes"], nullptr);
  EXPECT_EQ(answer["released_at"], nullptr);
  answer = check_manifest({{"version", "1.2.0"}, {"notes", nullptr}, {"released_at", nullptr}});
  EXPECT_EQ(answer["notes"], nullptr);
  EXPECT_EQ(answer["released_at"], nullptr);
  EXPECT_EQ(answer["error"], nullptr);
  // A numeric date is passed on as a number, which is why the mistyped table further down has no
  // numeric row for this key.
  EXPECT_EQ(check_manifest({{"released_at", 20260501}})["released_at"], 20260501);
}

// The answer when nothing could be used: only `current`, `platform` and `error` are set.
Json failed_answer(const char* error) {
  // The whole answer is spelled out so that equality also catches a value leaking in from a
  // rejected manifest, such as 9.0.0 in "latest".
  return {{"current", "1.1.6"},  {"latest", nullptr},     {"update_available", false}, {"force_update", false},
          {"download_url", nullptr}, {"notes", nullptr}, {"released_at", nullptr},   {"platform", "linux"},
          {"error", error}};
}

TEST_F(UpdateCheck, AManifestThatIsNotAnObjectGivesTheDataMessage) {
  // All four are valid JSON, so they get past parsing and fail on shape. The array holds a usable
  // manifest, which must not be unwrapped.
  for (const Json& manifest : {Json::array({{{"version", "9.0.0"}}}), Json(nullptr), Json("1.2.0"), Json(3)}) {
    SCOPED_TRACE(dump_json(manifest));
    EXPECT_EQ(check_manifest(manifest), failed_answer(UPDATE_CHECK_DATA_ERROR));
  }
}

TEST_F(UpdateCheck, AManifestWithAMistypedKeyGivesTheDataMessage) {
  // Valid as it stands (both flags true), so each change below is what breaks it.
  const Json good = {{"version", "1.2.0"},
                     {"min_supported_version", "1.2.0"},
                     {"download_url", "https://example.test/all"},
                     {"notes", "notes"},
                     {"released_at", "2026-05-01"}};
  Json answer = check_manifest(good);
  // ASSERT, because the table below proves nothing if the unchanged manifest is already refused.
  ASSERT_EQ(answer["error"], nullptr);
  ASSERT_EQ(answer["update_available"], true);
  ASSERT_EQ(answer["force_update"], true);

  // One mistyped key discards the entire manifest; the remaining valid fields are not reported.
  const std::vector<std::pair<std::string, Json>> mistyped = {
      {"version", 2},
      {"version", 1.2},
      {"version", true},
      {"version", Json::array({"1.2.0"})},
      {"version", {{"name", "1.2.0"}}},
      {"min_supported_version", 5},
      {"min_supported_version", false},
      {"min_supported_version", Json::array()},
      {"download_url", false},
      {"download_url", 7},
      {"download_url", Json::array({"https://example.test/all"})},
      {"download_url", {{"linux", "https://example.test/linux"}}},
      {"notes", 3},
      {"notes", true},
      {"notes", Json::array({"fix"})},
      {"notes", Json::object()},
      {"released_at", true},
      {"released_at", Json::array()},
      {"released_at", {{"date", "2026-05-01"}}},
  };
  for (const auto& [key, value] : mistyped) {
    // A fresh copy per row keeps exactly one key wrong at a time.
    Json manifest = good;
    manifest[key] = value;
    SCOPED_TRACE(dump_json(manifest));
    EXPECT_EQ(check_manifest(manifest), failed_answer(UPDATE_CHECK_DATA_ERROR));
  }
}

TEST_F(UpdateCheck, FetchFailuresGiveTheNetworkMessage) {
  // The body would announce an update if it were read, so this shows that the status is judged
  // first.
  upstream.on("GET", MANIFEST_PATH, [](const httplib::Request&, httplib::Response& response) {
    response.status = 503;
    response.set_content(R"({"version":"9.0.0"})", "application/json");
  });
  EXPECT_EQ(check(), failed_answer(UPDATE_CHECK_NETWORK_ERROR)) << "an error status, even with a JSON body";
  upstream.status(MANIFEST_PATH, 404, "not here");
  EXPECT_EQ(check(), failed_answer(UPDATE_CHECK_NETWORK_ERROR));
  // No error status this time, only a body that cannot be parsed. That counts as a network
  // failure, since such a page comes from something other than the manifest server.
  upstream.on("GET", MANIFEST_PATH, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html>captive portal</html>", "text/html");
  });
  EXPECT_EQ(check(), failed_answer(UPDATE_CHECK_NETWORK_ERROR)) << "a body that is not JSON";
}

TEST_F(UpdateCheck, FollowsRedirects) {
  upstream.on("GET", "/moved.json", [](const httplib::Request&, httplib::Response& response) {
    // The target is a bare path, so the client has to resolve it against the address it first
    // asked.
    response.set_redirect(MANIFEST_PATH);
  });
  upstream.json(MANIFEST_PATH, {{"version", "1.2.0"}});
  start(upstream.url() + "/moved.json");
  EXPECT_EQ(check()["latest"], "1.2.0");
}

TEST_F(UpdateCheck, AnUnreachableHostGivesTheNetworkMessage) {
  start("http://127.0.0.1:9/latest.json");
  EXPECT_EQ(check(), failed_answer(UPDATE_CHECK_NETWORK_ERROR));
  start("file:///etc/hostname");  // only http and https are ever fetched
  EXPECT_EQ(check(), failed_answer(UPDATE_CHECK_NETWORK_ERROR));
}

// An HTTPS manifest server whose certificate no authority signed.
class SelfSignedManifestServer {
 public:
  // Builds the key and certificate, then starts the server and returns only once it is running, so
  // a caller can connect straight away.
  SelfSignedManifestServer() : key_(EVP_RSA_gen(2048)), certificate_(X509_new()) {
    // The field counts from zero, so 2 means X.509 version 3.
    X509_set_version(certificate_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
    // Valid from an hour ago until an hour from now, so the dates cannot be the reason for a
    // refusal.
    X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate_), 3600);
    X509_set_pubkey(certificate_, key_);
    X509_NAME* name = X509_get_subject_name(certificate_);
    // The first -1 lets OpenSSL measure the text, the second appends the entry, and 0 starts a new
    // name component.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject is what makes the certificate self-signed.
    X509_set_issuer_name(certificate_, name);
    // Signing comes last because the signature covers the fields set above.
    X509_sign(certificate_, key_, EVP_sha256());
    server_ = std::make_unique<httplib::SSLServer>(certificate_, key_);
    server_->Get(MANIFEST_PATH, [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"version":"9.0.0"})", "application/json");
    });
    // Binding happens here, before the thread starts, so the port is known by the time url() is
    // called.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // Listening blocks until the server is stopped, hence its own thread.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SelfSignedManifestServer() {
    // Stopping lets the listening call return, so the join can finish. Destroying a thread that
    // was not joined would end the program.
    server_->stop();
    thread_.join();
    X509_free(certificate_);
    EVP_PKEY_free(key_);
  }
  int port() const { return port_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + MANIFEST_PATH; }

 private:
  // Raw OpenSSL handles owned by this class and released in its destructor.
  EVP_PKEY* key_;
  X509* certificate_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(UpdateCheck, RefusesAManifestServerWithAnUnverifiedCertificate) {
  SelfSignedManifestServer tls;
  // A client that skips verification gets a normal 200 first, so the refusal below is not just a
  // dead server.
  httplib::SSLClient unchecked("127.0.0.1", tls.port());
  unchecked.enable_server_certificate_verification(false);
  auto direct = unchecked.Get(MANIFEST_PATH);
  ASSERT_TRUE(direct) << "the server itself answers";
  EXPECT_EQ(direct->status, 200);

  start(tls.url());
  EXPECT_EQ(check(), failed_answer(UPDATE_CHECK_NETWORK_ERROR));
}

TEST_F(UpdateCheck, GivesUpAfterTenSeconds) {
  upstream.json(MANIFEST_PATH, {{"version", "1.2.0"}});
  // The manifest is valid and arrives 600 ms past the ten seconds, so only the time limit can fail
  // this check. The test really waits that long.
  upstream.set_latency(std::chrono::milliseconds(10600));
  EXPECT_EQ(check(), failed_answer(UPDATE_CHECK_NETWORK_ERROR));
}

}  // namespace
}  // namespace nuvra::testing
