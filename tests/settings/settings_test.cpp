/*
 * Checks the app settings from two sides: over HTTP through a running TestApp, and directly on a
 * SettingsStore in a temporary folder. A change goes in as a patch that is checked, merged over
 * the stored or default values and written to app_settings.json; reads fill in defaults for what
 * is not stored. Reply and file are therefore examined separately, since a default can show in the
 * reply without being in the file. Each test has its own folder, so an absent file proves that
 * nothing was written.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <thread>

#include "core/files.h"
#include "settings/settings_store.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// Both results are dereferenced unchecked, so call this only after a PUT has stored something.
Json read_settings_file(const TestApp& test) {
  return *parse_json(*read_file(test.data_dir() / "app_settings.json"));
}

TEST(AppSettings, DefaultsWithoutFileAndGetNeverWrites) {
  TestApp test;
  auto reply = test.get("/api/portfolio/app-settings");
  ASSERT_EQ(reply->status, 200);
  EXPECT_EQ(body_of(reply), (Json{{"backup_dir", (test.data_dir() / "backups").string()}, {"backup_retention_days", 30}}));
  EXPECT_FALSE(fs::exists(test.data_dir() / "app_settings.json"));
}

TEST(AppSettings, RetentionIsConvertedAndClamped) {
  TestApp test;
  struct Case { Json sent; int stored; };
  // Numbers are cut towards zero and then held to 1..365: 30.9 becomes 30, -3.5 becomes -3 and so
  // 1, and true counts as 1. Text passes if it is a whole number once trimmed, even one with too
  // many digits for a 64-bit integer, where the sign decides which bound is stored.
  const Case cases[] = {{0, 1}, {1000, 365}, {"30", 30}, {" 45 ", 45}, {30.9, 30}, {-3.5, 1}, {true, 1},
                        // beyond any range: still a whole number, so clamped rather than refused
                        {1e20, 365}, {-1e20, 1}, {Json(UINT64_MAX), 365}, {"99999999999999999999", 365},
                        {"-99999999999999999999", 1}};
  for (const auto& c : cases) {
    auto reply = test.put("/api/portfolio/app-settings", Json{{"backup_retention_days", c.sent}});
    ASSERT_EQ(reply->status, 200) << c.sent;
    EXPECT_EQ(body_of(reply)["backup_retention_days"], c.stored) << c.sent;
  }
  // Text with a fraction or an exponent is refused even though the number 30.9 is accepted above.
  // The valid theme sent along shows that a refusal drops the whole patch, not just the bad key.
  for (const Json& bad : {Json("abc"), Json("30.5"), Json("1e3"), Json::array({1}), Json::object()}) {
    auto reply = test.put("/api/portfolio/app-settings", Json{{"backup_retention_days", bad}, {"theme", "dark"}});
    EXPECT_EQ(reply->status, 400) << bad;
    EXPECT_EQ(body_of(reply), (Json{{"detail", "จำนวนวันไม่ถูกต้อง"}, {"code", "invalid_retention_days"}})) << bad;
  }
  EXPECT_FALSE(read_settings_file(test).contains("theme"));  // a refused PUT stores nothing
}

TEST(AppSettings, BackupFolderIsChecked) {
  TestApp test;
  fs::create_directories(test.data_dir() / "elsewhere");
  write_file_atomic(test.data_dir() / "a-file", "x");
  // A path that exists but is a regular file gets the same answer as a missing one, because the
  // check is for a directory.
  for (const std::string& bad : {(test.data_dir() / "missing").string(), (test.data_dir() / "a-file").string()}) {
    auto reply = test.put("/api/portfolio/app-settings", Json{{"backup_dir", bad}});
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(body_of(reply)["detail"], "ไม่พบโฟลเดอร์: " + bad);
  }
  EXPECT_FALSE(fs::exists(test.data_dir() / "app_settings.json"));

  auto good = test.put("/api/portfolio/app-settings", Json{{"backup_dir", (test.data_dir() / "elsewhere").string()}});
  EXPECT_EQ(body_of(good)["backup_dir"], (test.data_dir() / "elsewhere").string());
  // Only a tilde followed by a slash stands for the given home. In ~other/x the tilde belongs to
  // another user's name, so the path is left as it is.
  EXPECT_EQ(expand_home("~/elsewhere", "/home/u"), fs::path("/home/u/elsewhere"));
  EXPECT_EQ(expand_home("~other/x", "/home/u"), fs::path("~other/x"));
  auto blank = test.put("/api/portfolio/app-settings", Json{{"backup_dir", "   "}});
  ASSERT_EQ(blank->status, 200);
  EXPECT_EQ(body_of(blank)["backup_dir"], "");  // trimmed: counts as no choice
}

TEST(AppSettings, PatchSemantics) {
  TestApp test;
  test.put("/api/portfolio/app-settings", Json{{"foreign_inv_ltr_holder", true}, {"theme", "dark"}});
  Json stored = read_settings_file(test);
  // The first patch also stores the defaults, which keep their places in front.
  EXPECT_EQ(stored.begin().key(), "backup_dir");
  EXPECT_EQ(stored["backup_retention_days"], 30);
  EXPECT_EQ(stored["theme"], "dark");

  auto reply = test.put("/api/portfolio/app-settings", Json{{"theme", nullptr}, {"lang", "th"}});
  EXPECT_FALSE(body_of(reply).contains("theme"));  // a null removes a user key
  EXPECT_FALSE(read_settings_file(test).contains("theme"));
  EXPECT_EQ(body_of(reply)["lang"], "th");

  // Keys the program owns are answered normally but never stored from the endpoint.
  reply = test.put("/api/portfolio/app-settings",
                   Json{{"data_source", "demo"}, {"cloud_sync_enabled", true}, {"listing_token_real", "x"},
                        {"backup_master_salt_hex", "00"}, {"dev_mode_enabled", true}, {"telemetry_enabled", true}});
  EXPECT_EQ(reply->status, 200);
  stored = read_settings_file(test);
  for (const char* key : {"data_source", "cloud_sync_enabled", "listing_token_real", "backup_master_salt_hex",
                          "dev_mode_enabled", "telemetry_enabled"}) {
    EXPECT_FALSE(stored.contains(key)) << key;
  }
  // Had data_source been stored as demo, the active folder would have moved to the demo subfolder.
  EXPECT_EQ(test.app().current_data_dir(), test.data_dir());

  auto mode = fs::status(test.data_dir() / "app_settings.json").permissions();
  // The file can hold tokens and a salt, so it must grant nothing to group or others; the owner's
  // bits are not checked here.
  EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(AppSettings, NullRemovesUserKeysButNeverProgramOwnedOnes) {
  TestApp test;
  // Set directly on the store, which takes the program-owned keys that a PUT would leave out.
  test.app().settings().set(Json{{"telemetry_enabled", true}, {"listing_token_real", "abc"}});
  test.put("/api/portfolio/app-settings", Json{{"backup_retention_days", 90}, {"theme", "dark"}});
  auto reply = test.put("/api/portfolio/app-settings", Json{{"telemetry_enabled", nullptr},
                                                            {"listing_token_real", nullptr},
                                                            {"backup_retention_days", nullptr},
                                                            {"theme", nullptr}});
  ASSERT_EQ(reply->status, 200);
  Json stored = read_settings_file(test);
  EXPECT_EQ(stored["telemetry_enabled"], true);
  EXPECT_EQ(stored["listing_token_real"], "abc");
  EXPECT_FALSE(stored.contains("theme"));
  EXPECT_FALSE(stored.contains("backup_retention_days"));
  EXPECT_EQ(body_of(reply)["backup_retention_days"], 30);  // back to its default
}

// A deep array written once used to become a file of one line per level, re-read by
// every later request; the body is now capped and the file written one key per line.
TEST(AppSettings, UpdatesAreCappedAndTheFileStaysCompact) {
  TestApp test;
  // nested(1) is an empty array and each further level wraps it once, so nested(9) is one past the
  // limit and nested(8) exactly on it.
  auto nested = [](std::size_t depth) {
    Json value = Json::array();
    for (std::size_t level = 1; level < depth; ++level) value = Json::array({value});
    return value;
  };
  Json many_keys = Json::object();
  for (int i = 0; i < 199; ++i) many_keys[fmt::format("k{}", i)] = i;  // with the 2 defaults: 201
  struct Case { const char* name; Json body; Json loc; std::string msg; };
  // Each body breaks one limit only, so the message tells which check answered. The big body has
  // ten values of 8000 characters, each under 8192, which together pass 65536. Where a single key
  // is to blame, loc names it; otherwise it stops at body.
  const Case cases[] = {
      {"deep value", Json{{"layout", nested(9)}}, {"body", "layout"}, "Setting value is nested more than 8 levels"},
      {"big value", Json{{"notes", std::string(9000, 'x')}}, {"body", "notes"}, "Setting value is larger than 8192 bytes"},
      {"long key", Json{{std::string(129, 'k'), 1}}, {"body", std::string(129, 'k')},
       "Setting name is longer than 128 characters"},
      {"big body", [] {
         Json body = Json::object();
         for (int i = 0; i < 10; ++i) body["part" + std::to_string(i)] = std::string(8000, 'x');
         return body;
       }(), {"body"}, "Settings update is larger than 65536 bytes"},
      {"too many keys", many_keys, {"body"}, "At most 200 settings can be stored"},
  };
  for (const auto& c : cases) {
    auto reply = test.put("/api/portfolio/app-settings", c.body);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, 422) << c.name;
    EXPECT_EQ(body_of(reply)["detail"][0]["loc"], c.loc) << c.name;
    EXPECT_EQ(body_of(reply)["detail"][0]["msg"], c.msg) << c.name;
    EXPECT_FALSE(fs::exists(test.data_dir() / "app_settings.json")) << c.name;  // nothing stored
  }

  Json accepted = Json{{"layout", nested(8)}, {"ชื่อ", "ทดสอบ"}};
  ASSERT_EQ(test.put("/api/portfolio/app-settings", accepted)->status, 200);
  std::string text = *read_file(test.data_dir() / "app_settings.json");
  EXPECT_LT(text.size(), 300u) << text;
  // Only the top level is broken into indented lines; a nested value stays on its key's line.
  EXPECT_NE(text.find("  \"layout\": [[[[[[[[]]]]]]]]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"ชื่อ\": \"ทดสอบ\""), std::string::npos) << text;  // Thai as it is
  EXPECT_EQ(read_settings_file(test)["layout"], nested(8));
}

TEST(AppSettings, BodyMustBeAJsonObject) {
  TestApp test;
  EXPECT_EQ(test.send("PUT", "/api/portfolio/app-settings", "[1,2]", "application/json")->status, 422);
  EXPECT_EQ(test.send("PUT", "/api/portfolio/app-settings", "{bad", "application/json")->status, 422);
  // This body would parse, but its content type is text/plain, and that is reported as invalid
  // JSON.
  auto form = test.send("PUT", "/api/portfolio/app-settings", "{\"a\":1}", "text/plain");
  EXPECT_EQ(form->status, 422);
  EXPECT_EQ(body_of(form)["detail"][0]["type"], "json_invalid");
}

TEST(SettingsStore, UnsetRewritesOnlyWhenSomethingWasRemoved) {
  TempDir temp;
  SettingsStore store(temp.path());
  store.set(Json{{"a", 1}});
  auto path = store.file_path();
  auto before = fs::last_write_time(path);
  // The file is aged by an hour so that a rewrite would show even where timestamps are coarse. The
  // time is read back because the file system may round what was set.
  fs::last_write_time(path, before - std::chrono::hours(1));
  auto aged = fs::last_write_time(path);
  store.unset({"not-there"});
  EXPECT_EQ(fs::last_write_time(path), aged);
  store.unset({"a", "backup_retention_days"});
  Json view = store.get();
  EXPECT_FALSE(view.contains("a"));
  EXPECT_EQ(view["backup_retention_days"], 30);  // a removed default comes back as the default
}

TEST(SettingsStore, UnreadableFileGivesDefaults) {
  TempDir temp;
  SettingsStore store(temp.path());
  const std::string damaged = R"({"backup_master_salt_hex": "00112233445566778899aabbccddeeff", )";
  write_file_atomic(store.file_path(), damaged);
  EXPECT_EQ(store.get()["backup_retention_days"], 30);
  EXPECT_EQ(store.data_source(), "real");

  // The next patch starts from the defaults, but the unreadable file (which may hold the
  // backup salt) is kept beside the new one, not lost.
  store.set(Json{{"theme", "dark"}});
  EXPECT_EQ(store.get()["theme"], "dark");
  EXPECT_EQ(read_file(temp.path() / "app_settings.unreadable.json"), damaged);
  // An array parses but is not an object, so it counts as unreadable too. The first kept name is
  // taken, so this one gets -1, and write_data_source() keeps the old file aside just as set()
  // did.
  write_file_atomic(store.file_path(), "[]");
  store.write_data_source("demo");
  EXPECT_EQ(read_file(temp.path() / "app_settings.unreadable-1.json"), "[]");
  EXPECT_EQ(store.data_source(), "demo");
}

TEST(SettingsStore, ActiveDataFolderFollowsDataSource) {
  TempDir temp;
  SettingsStore store(temp.path());
  EXPECT_EQ(store.current_data_dir(), temp.path());
  // Written behind the store's back: the next call has to read the file again and switch folders
  // without a new store.
  write_file_atomic(store.file_path(), R"({"data_source": "demo"})");
  EXPECT_EQ(store.current_data_dir(), temp.path() / "demo");
  EXPECT_TRUE(fs::is_directory(temp.path() / "demo" / "history"));
  EXPECT_EQ(store.get()["backup_dir"], (temp.path() / "demo" / "backups").string());
  // An unknown name, a value of the wrong type and a file that is not an object all fall back to
  // the real folder.
  for (const char* other : {R"({"data_source": "other"})", R"({"data_source": 1})", "[]"}) {
    write_file_atomic(store.file_path(), other);
    EXPECT_EQ(store.current_data_dir(), temp.path()) << other;
  }
}

TEST(SettingsStore, ConcurrentPatchesAreAllKept) {
  TempDir temp;
  SettingsStore store(temp.path());
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    // Each set() reads the file, merges its key and writes everything back. Without one lock over
    // the three steps, two threads could start from the same content and the later write would
    // drop the other's key. i is captured by value because the loop moves on while the threads
    // run.
    threads.emplace_back([&store, i] { store.set(Json{{"key_" + std::to_string(i), i}}); });
  }
  for (auto& thread : threads) thread.join();
  Json view = store.get();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(view["key_" + std::to_string(i)], i);
  EXPECT_FALSE(fs::exists(temp.path() / "app_settings.json.tmp"));
}

}  // namespace
}  // namespace nuvra::testing
