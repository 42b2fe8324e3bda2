// Bodies built to break the server: deep nesting, oversized payloads and fields, numbers
// at the edge of the double range, and the small parsing edges of headers and paths.
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "http/router.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

void mount_hostile_routes(Router& router, App&) {
  router.post("/api/test/hostile-echo", [](RequestContext& context) { return context.json_body(); });
}
const RouteGroupRegistration hostile_routes(MountOrder::dev, "hostile-test-only", mount_hostile_routes);

// {"v": [[[ ... ]]]} with `depth` levels in all.
std::string nested_body(std::size_t depth) {
  std::string body = "{\"v\":";
  body.append(depth - 1, '[');
  body.append(depth - 1, ']');
  return body + "}";
}

TEST(HostileBodies, DeepNestingIsRefusedBeforeParsing) {
  TestApp test;
  struct Case { const char* path; const char* method; };
  const Case cases[] = {{"/api/test/hostile-echo", "POST"}, {"/api/portfolio/app-settings", "PUT"},
                        {"/api/portfolio/holdings", "POST"}};
  for (const auto& c : cases) {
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
  EXPECT_EQ(test.send("POST", "/api/test/hostile-echo", nested_body(64), "application/json")->status, 200);
  EXPECT_EQ(test.send("POST", "/api/test/hostile-echo", nested_body(65), "application/json")->status, 422);
  EXPECT_EQ(test.get("/api/health")->status, 200);
}

TEST(HostileBodies, DeepSettingsFileReadsAsUnreadable) {
  TestApp test;
  write_file_atomic(test.data_dir() / "app_settings.json", nested_body(100'000));
  auto reply = test.get("/api/portfolio/app-settings");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(body_of(reply)["backup_retention_days"], 30);
}

}  // namespace
}  // namespace nuvra::testing
