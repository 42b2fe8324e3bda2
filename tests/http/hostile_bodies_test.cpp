// Bodies built to break the server: deep nesting, oversized payloads and fields, numbers
// at the edge of the double range, and the small parsing edges of headers and paths.
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "http/router.h"
#include "support/raw_socket.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

void mount_hostile_routes(Router& router, App&) {
  router.post("/api/test/hostile-echo", [](RequestContext& context) { return context.json_body(); });
  router.get("/api/test/hostile-items/{item_id}", [](RequestContext& context) {
    return Json{{"id", context.path_int("item_id")}};
  });
}
const RouteGroupRegistration hostile_routes(90, "hostile-test-only", mount_hostile_routes);

// {"v": [[[ ... ]]]} with `depth` levels in all.
std::string nested_body(std::size_t depth) {
  // The object itself is the first level, so depth - 1 arrays follow: nested_body(3) gives
  // {"v":[[]]}. depth must be at least 1, because 0 would wrap around in the unsigned subtraction.
  std::string body = "{\"v\":";
  body.append(depth - 1, '[');
  body.append(depth - 1, ']');
  return body + "}";
}

TEST(HostileBodies, DeepNestingIsRefusedBeforeParsing) {
  TestApp test;
  struct Case { const char* path; const char* method; };
  // Two real routes stand beside the echo route to show that the depth limit belongs to shared
  // body reading and comes before their own field checks.
  const Case cases[] = {{"/api/test/hostile-echo", "POST"}, {"/api/portfolio/app-settings", "PUT"},
                        {"/api/portfolio/holdings", "POST"}};
  for (const auto& c : cases) {
    // 70,000 levels take 140,004 bytes, far below the 1 MiB body cap, so the refusal is about
    // depth and not size.
    auto reply = test.send(c.method, c.path, nested_body(70'000), "application/json");
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->status, 422) << c.path;
    EXPECT_EQ(body_of(reply)["detail"][0]["type"], "json_too_deep") << c.path;
    EXPECT_EQ(body_of(reply)["detail"][0]["msg"], "JSON nesting is deeper than 64 levels") << c.path;
  }
  // Brackets inside strings are text, and 64 levels are still accepted.
  std::string brackets_in_text = "{\"v\":\"";
  brackets_in_text.append(5000, '[');
  brackets_in_text += "\"}";
  EXPECT_EQ(test.send("POST", "/api/test/hostile-echo", brackets_in_text, "application/json")->status, 200);
  // 64 and 65 pin the limit from both sides; the object counts as one level, so the accepted body
  // holds 63 arrays.
  EXPECT_EQ(test.send("POST", "/api/test/hostile-echo", nested_body(64), "application/json")->status, 200);
  EXPECT_EQ(test.send("POST", "/api/test/hostile-echo", nested_body(65), "application/json")->status, 422);
  EXPECT_EQ(test.get("/api/health")->status, 200);
}

TEST(HostileBodies, DeepOrHugeSettingsFilesReadAsUnreadable) {
  TestApp test;
  std::string huge = "{\"v\":\"";
  huge.append(5 * 1024 * 1024, 'x');
  // The file is well-formed and asks for 7 days, so an answer of 30 shows that its content was not
  // used and the default stood in.
  huge += "\", \"backup_retention_days\": 7}";
  for (const std::string& content : {nested_body(100'000), huge}) {
    // The file is written directly, past the API and its body limits, while the app is already
    // running. Reading the settings must then still answer 200 with defaults instead of failing.
    write_file_atomic(test.data_dir() / "app_settings.json", content);
    auto reply = test.get("/api/portfolio/app-settings");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(body_of(reply)["backup_retention_days"], 30);
  }
}

TEST(HostileBodies, BodiesOver1MiBAre413AndDrainedOnTheSameConnection) {
  TestApp test;
  auto client = test.client();
  // The wrapping adds 8 bytes to the 1,048,576 - 16 of text, so the body is 1,048,568 bytes, 8
  // short of 1 MiB.
  std::string small = "{\"v\":\"" + std::string(1024 * 1024 - 16, 'x') + "\"}";
  EXPECT_EQ(client.Post("/api/test/hostile-echo", small, "application/json")->status, 200);
  std::string large = "{\"v\":\"" + std::string(3 * 1024 * 1024, 'x') + "\"}";
  // The cap must give the same answer for each of these methods, whatever the route would do with
  // the body.
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    auto reply = test.send(method, "/api/portfolio/app-settings", large, "application/json");
    ASSERT_TRUE(reply) << method;
    EXPECT_EQ(reply->status, 413) << method;
    EXPECT_EQ(body_of(reply)["detail"], "Request body is larger than 1024 KiB / ข้อมูลที่ส่งมาใหญ่เกินกำหนด") << method;
    EXPECT_EQ(body_of(reply)["code"], "body_too_large") << method;
  }
  // The refused body was read through, so the same keep-alive connection carries on.
  EXPECT_EQ(client.Post("/api/test/hostile-echo", large, "application/json")->status, 413);
  // Had part of the 3 MiB body been left unread, its bytes would be taken for the start of this
  // request.
  EXPECT_EQ(client.Get("/api/health")->status, 200);
  // No refused PUT got as far as saving settings.
  EXPECT_FALSE(fs::exists(test.data_dir() / "app_settings.json"));
}

TEST(HostileBodies, FreeTextIsCappedAt10000Characters) {
  TestApp test;
  auto holding = [](const std::string& notes) {
    return Json{{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "C"}, {"notes", notes}};
  };
  // One character over the cap; the Thai text below sits exactly on it.
  auto refused = test.post("/api/portfolio/holdings", holding(std::string(10'001, 'n')));
  ASSERT_EQ(refused->status, 422);
  EXPECT_EQ(body_of(refused)["detail"][0]["loc"], (Json{"body", "notes"}));
  EXPECT_EQ(body_of(refused)["detail"][0]["msg"], "String should have at most 10000 characters");
  std::string thai_notes;
  // Each of these letters takes 3 bytes in UTF-8, so the accepted note is 30,000 bytes long. A cap
  // counted in bytes would refuse it.
  for (int i = 0; i < 10'000; ++i) thai_notes += "ก";  // characters, not bytes
  EXPECT_EQ(test.post("/api/portfolio/holdings", holding(thai_notes))->status, 201);
  // Values inside custom_fields are held to the same cap one by one, and loc goes down to the key,
  // so a caller can tell which entry was too long.
  auto map = test.post("/api/portfolio/holdings",
                       Json{{"asset_type", "cash"}, {"symbol", "D"}, {"display_name", "D"},
                            {"custom_fields", {{"k", std::string(10'001, 'v')}}}});
  EXPECT_EQ(map->status, 422);
  EXPECT_EQ(body_of(map)["detail"][0]["loc"], (Json{"body", "custom_fields", "k"}));
}

TEST(HostileBodies, SmallParsingEdges) {
  TestApp test;
  struct Case { const char* content_type; int status; };
  // Letter case and parameters are ignored, and a +json suffix counts when a name stands before
  // the plus. A match on the beginning alone is not enough, which is why jsonx and json-seq are
  // refused.
  const Case media_types[] = {{"application/json", 200}, {"Application/JSON; charset=utf-8", 200},
                              {"application/merge-patch+json", 200}, {"application/jsonx", 422},
                              {"application/json-seq", 422}, {"text/json", 422}, {"application/+json", 422}};
  for (const auto& c : media_types) {
    auto reply = test.send("POST", "/api/test/hostile-echo", "{\"a\":1}", c.content_type);
    EXPECT_EQ(reply->status, c.status) << c.content_type;
    if (c.status == 422) {
      EXPECT_EQ(body_of(reply)["detail"][0]["msg"],
                "JSON decode error: the body must be sent with Content-Type: application/json") << c.content_type;
    }
  }

  // %20 is an encoded space. Ids take bare digits: surrounding spaces, either sign, a decimal
  // point and a hex prefix all answer 422, though many number parsers would accept some of them.
  for (const char* id : {"%201", "1%20", "+1", "-1", "1.0", "0x1"}) {
    auto reply = test.get(std::string("/api/test/hostile-items/") + id);
    EXPECT_EQ(reply->status, 422) << id;
  }
  EXPECT_EQ(body_of(test.get("/api/test/hostile-items/12")), (Json{{"id", 12}}));

  std::string host = "Host: 127.0.0.1:" + std::to_string(test.port()) + "\r\n";
  // The repeated Host lines are identical and correct, so the 400 is for the repetition itself.
  // The request is sent as raw text to control the header lines exactly, and the single-Host
  // version below is the control.
  std::string twice = raw_exchange(test.port(), "GET /api/health HTTP/1.1\r\n" + host + host + "\r\n",
                                   std::chrono::milliseconds(3000));
  EXPECT_EQ(twice.rfind("HTTP/1.1 400", 0), 0u) << twice;
  std::string once = raw_exchange(test.port(), "GET /api/health HTTP/1.1\r\n" + host + "\r\n",
                                  std::chrono::milliseconds(3000));
  EXPECT_EQ(once.rfind("HTTP/1.1 200", 0), 0u) << once;

  // The two bodies differ in the date alone: year 0000 is refused while parsing, and 0001 is the
  // earliest year shown to be accepted.
  auto year_zero = test.post("/api/portfolio/holdings", Json{{"asset_type", "thai_bond"}, {"symbol", "B"},
                                                              {"display_name", "B"}, {"maturity_date", "0000-01-01"}});
  ASSERT_EQ(year_zero->status, 422);
  EXPECT_EQ(body_of(year_zero)["detail"][0]["type"], "date_parsing");
  auto year_one = test.post("/api/portfolio/holdings", Json{{"asset_type", "thai_bond"}, {"symbol", "B"},
                                                             {"display_name", "B"}, {"maturity_date", "0001-01-01"}});
  EXPECT_EQ(year_one->status, 201);
}

TEST(HostileBodies, ABodyThatCannotBeReadIs400AndAFormUploadHasItsOwnCap) {
  TestApp test;
  // A chunked body whose chunk size is not a number cannot be read to its end.
  std::string broken = "POST /api/portfolio/holdings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(test.port()) +
                       "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n{}\r\n0\r\n\r\n";
  std::string reply = raw_exchange(test.port(), broken, std::chrono::seconds(5));
  // Chunk sizes are hexadecimal, and Z is not a hex digit. A body that cannot be read gets 400 and
  // its own code, apart from the 422 given to a body that was read but has wrong content.
  EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply;
  EXPECT_NE(reply.find("body_unreadable"), std::string::npos) << reply;

  // A form upload is not held to the JSON cap: its parts reach the handler.
  httplib::MultipartFormDataItems parts = {{"file", std::string(2 * 1024 * 1024, 'x'), "x.bin", "application/octet-stream"}};
  auto client = test.client();
  auto upload = client.Post("/api/portfolio/backup/restore", parts);
  ASSERT_TRUE(upload);
  // The part is 2 MiB, twice the JSON cap. What the restore handler answers to this filler is left
  // open; the test rules out a refusal for size or for media type.
  EXPECT_NE(upload->status, 413) << upload->body;
  EXPECT_NE(upload->status, 415) << upload->body;
}

}  // namespace
}  // namespace nuvra::testing
