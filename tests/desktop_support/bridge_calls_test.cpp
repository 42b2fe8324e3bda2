#include "desktop_support/bridge_calls.h"

#include <gtest/gtest.h>

namespace nuvra::testing {
namespace {

TEST(BridgeCalls, OpensOnlyHttpAndHttpsText) {
  const std::vector<std::pair<Json, bool>> cases = {
      {"http://example.com", true},
      {"https://example.com/path?q=1&r=%20#frag", true},
      {"https://ตัวอย่าง.ไทย/หน้า", true},
      {"http://", false},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.com", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"nuvra://open", false},
      {"ftp://example.com", false},
      {"HTTP://EXAMPLE.COM", false},
      {" http://example.com", false},
      {"http://example.com/a b", false},
      {"http://example.com/\t", false},
      {"http://example.com/\n", false},
      {"http://example.com/\x7f", false},
      {std::string("http://example.com/\0x", 21), false},
      {"http://example.com/\xff", false},
      {"//example.com", false},
      {42, false},
      {true, false},
      {nullptr, false},
      {Json::object({{"url", "http://example.com"}}), false},
      {Json::array({"http://example.com"}), false},
  };
  for (const auto& [value, openable] : cases) EXPECT_EQ(is_openable_url(value), openable) << dump_json(value);
}

TEST(BridgeCalls, SuggestsAFileNameOnly) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "nuvra-backup.json"},
      {5, "nuvra-backup.json"},
      {"", "nuvra-backup.json"},
      {"   ", "nuvra-backup.json"},
      {"statement-2026-05.pdf", "statement-2026-05.pdf"},
      {" รายงาน.md ", "รายงาน.md"},
      {"../../etc/passwd", "passwd"},
      {"/tmp/", "nuvra-backup.json"},
      {"..", "nuvra-backup.json"},
      {"a\nb.json", "ab.json"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(save_dialog_name(value), expected) << dump_json(value);
}

TEST(BridgeCalls, ReadsTheMethodAndFirstArgument) {
  auto call = parse_bridge_call(R"({"method":"open_external_url","args":["https://example.com",2]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "open_external_url");
  EXPECT_EQ(call->argument, "https://example.com");

  for (const char* message : {R"({"method":"pick_save_path"})", R"({"method":"pick_save_path","args":[]})",
                              R"({"method":"pick_save_path","args":"x.json"})"}) {
    call = parse_bridge_call(message);
    ASSERT_TRUE(call) << message;
    EXPECT_EQ(call->argument, nullptr) << message;
  }
  for (const char* message : {"", "not json", "[]", R"("open_external_url")", R"({"method":5})", R"({"args":[1]})"}) {
    EXPECT_FALSE(parse_bridge_call(message)) << message;
  }
}

TEST(BridgeCalls, TheInjectedScriptDefinesBothMethodsOverTheNamedHandler) {
  std::string script = bridge_script();
  EXPECT_NE(script.find("messageHandlers"), std::string::npos);
  EXPECT_NE(script.find(std::string("handlers.") + BRIDGE_HANDLER_NAME), std::string::npos);
  EXPECT_NE(script.find("pick_save_path: (default_name = \"nuvra-backup.json\")"), std::string::npos);
  EXPECT_NE(script.find("open_external_url: (url)"), std::string::npos);
  EXPECT_NE(script.find("JSON.stringify"), std::string::npos);
}

}  // namespace
}  // namespace nuvra::testing
