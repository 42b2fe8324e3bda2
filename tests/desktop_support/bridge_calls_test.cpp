/*
 * Checks both ends of the bridge between the web page and the desktop window. The native side is
 * tested directly: which values may be opened as a URL, how a suggested file name is cut down, and
 * how message text becomes a method and one argument. The last test runs the text of bridge_script
 * under Node, collects the messages it posts and feeds them to parse_bridge_call, so the script
 * and the parser are held to one format.
 */
#include "desktop_support/bridge_calls.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/files.h"
#include "support/temp_dir.h"

namespace nuvra::testing {
namespace {

TEST(BridgeCalls, OpensOnlyHttpAndHttpsText) {
  // Any JSON value can arrive here, so non-text has to give false and not throw. The scheme is
  // matched in lower case from the first character, and something must follow it. Thai letters
  // pass, but a space, control character, DEL or invalid UTF-8 byte refuses the text. The length
  // 21 covers the 19 characters up to the slash plus the NUL and x, which keeps the NUL inside the
  // string.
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
  // Only the last path component is kept, so "../../etc/passwd" gives "passwd". Where no usable
  // name is left, as with "/tmp/", "..", blank text or a non-text value, the default takes over. A
  // line feed inside the name is dropped without a substitute.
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
  // Arguments after the first are ignored: the 2 does not show up in the call.
  auto call = parse_bridge_call(R"({"method":"open_external_url","args":["https://example.com",2]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "open_external_url");
  EXPECT_EQ(call->argument, "https://example.com");

  // Missing, empty or non-array args still make a valid call. The argument is then JSON null,
  // which save_dialog_name turns into the default name.
  for (const char* message : {R"({"method":"pick_save_path"})", R"({"method":"pick_save_path","args":[]})",
                              R"({"method":"pick_save_path","args":"x.json"})"}) {
    call = parse_bridge_call(message);
    ASSERT_TRUE(call) << message;
    EXPECT_EQ(call->argument, nullptr) << message;
  }
  // Without a JSON object holding a textual method there is no call at all, unlike the bad args
  // above, which are tolerated.
  for (const char* message : {"", "not json", "[]", R"("open_external_url")", R"({"method":5})", R"({"args":[1]})"}) {
    EXPECT_FALSE(parse_bridge_call(message)) << message;
  }
}

// Runs the injected script under Node with a stand-in for the web view's message handler,
// and reports what the page would see and what reached the native side.
constexpr const char* BRIDGE_HARNESS = R"JS(
const fs = require("fs");
const script = fs.readFileSync(process.argv[2], "utf8");
const load = (window) => new Function("window", script)(window);
const posted = [];
let reply = (message) => JSON.stringify("/home/u/chosen.json");
const handler = { postMessage: async (message) => { posted.push(message); return reply(message); } };
const page = { webkit: { messageHandlers: { [process.argv[3]]: handler } } };
(async () => {
  const out = {};
  load(page);
  out.bridge_type = typeof page.nuvra;
  out.chosen = await page.nuvra.pick_save_path("mine.json");
  await page.nuvra.pick_save_path();
  out.opened = await page.nuvra.open_external_url("https://example.com/a");
  reply = () => { throw new Error("native side failed"); };
  out.save_after_failure = await page.nuvra.pick_save_path("x.json");
  out.open_after_failure = await page.nuvra.open_external_url("https://example.com/b");
  reply = () => ({ not: "text" });
  out.open_non_text_reply = await page.nuvra.open_external_url("https://example.com/c");
  const bridge = page.nuvra;
  page.nuvra = { pick_save_path: () => "replaced" };
  load(page);
  out.bridge_kept = page.nuvra === bridge;
  const plain = {};
  load(plain);
  out.without_handler = "nuvra" in plain;
  out.posted = posted;
  process.stdout.write(JSON.stringify(out));
})();
)JS";

// The harness swaps its reply as it goes: first JSON text, then a thrown error, then an object
// that is not text. What each call resolves with therefore depends on its place in the sequence.
TEST(BridgeCalls, TheInjectedScriptSendsMessagesTheNativeSideReadsAndNeverThrows) {
  // The shell returns a non-zero status when it cannot find node, so such a machine skips the test
  // instead of failing it.
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  TempDir temp;
  // The .cjs ending makes Node load a file as CommonJS, which the harness needs for its require
  // call.
  write_file_atomic(temp.path() / "bridge.cjs", bridge_script());
  write_file_atomic(temp.path() / "harness.cjs", BRIDGE_HARNESS);
  // std::system hands back only a status, so the harness's report travels through this file.
  const fs::path output = temp.path() / "out.json";
  // Every path here is the test's own temporary folder.
  std::string command = "node '" + (temp.path() / "harness.cjs").string() + "' '" + (temp.path() / "bridge.cjs").string() +
                        "' " + BRIDGE_HANDLER_NAME + " > '" + output.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto text = read_file(output);
  ASSERT_TRUE(text);
  auto out = parse_json(*text);
  ASSERT_TRUE(out) << *text;
  Json result = *out;

  EXPECT_EQ(result["bridge_type"], "object");
  EXPECT_EQ(result["chosen"], "/home/u/chosen.json") << "the JSON text that comes back is read";
  EXPECT_EQ(result["opened"], "/home/u/chosen.json");
  EXPECT_EQ(result["save_after_failure"], "") << "a failed call resolves with its fallback";
  EXPECT_EQ(result["open_after_failure"], false);
  EXPECT_EQ(result["open_non_text_reply"], false);
  // The harness assigns over page.nuvra and then loads the script a second time. Neither step may
  // throw, because an error there would end the harness before it writes its report.
  EXPECT_EQ(result["bridge_kept"], true) << "the page can neither replace nor redefine the bridge";
  EXPECT_EQ(result["without_handler"], false) << "no bridge outside the desktop window";

  // Each message is JSON text that parse_bridge_call reads back as the call made.
  struct Expected { const char* method; Json argument; };
  // Failed calls are listed too, since the handler records a message before it replies. The second
  // entry comes from the call without a name: the script itself fills in DEFAULT_SAVE_NAME.
  const Expected expected[] = {
      {"pick_save_path", "mine.json"},
      {"pick_save_path", DEFAULT_SAVE_NAME},
      {"open_external_url", "https://example.com/a"},
      {"pick_save_path", "x.json"},
      {"open_external_url", "https://example.com/b"},
      {"open_external_url", "https://example.com/c"},
  };
  // This has to stop the test on a mismatch, because the loop indexes posted by the length of
  // expected.
  ASSERT_EQ(result["posted"].size(), std::size(expected)) << result["posted"];
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    ASSERT_TRUE(result["posted"][i].is_string()) << result["posted"][i];
    auto call = parse_bridge_call(result["posted"][i].get<std::string>());
    ASSERT_TRUE(call) << result["posted"][i];
    EXPECT_EQ(call->method, expected[i].method) << i;
    EXPECT_EQ(call->argument, expected[i].argument) << i;
  }
}

}  // namespace
}  // namespace nuvra::testing
