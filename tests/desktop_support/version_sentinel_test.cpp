/*
 * Runs refresh_version_sentinel on temporary folders and checks its return value, the stored
 * version file and how often the wipe callback ran. A stored version that differs from the running
 * one, or no stored version, must trigger one wipe and a rewrite. Two calls leave the callback
 * out, so that the default wipe is exercised too.
 */
#include "desktop_support/version_sentinel.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/temp_dir.h"

namespace nuvra::testing {
namespace {

TEST(VersionSentinel, WipesTheCacheOnlyWhenTheVersionChanged) {
  struct Case {
    std::optional<std::string> on_disk;  // nullopt: no file
    bool changed;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true}, {"1.1.6", false}, {" 1.1.6\n", false}, {"1.1.5", true}, {"", true}, {"1.1.6.1", true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.on_disk.value_or("<no file>"));
    TempDir temp;
    const fs::path file = temp.path() / LAST_APP_VERSION_FILE;
    if (each.on_disk) write_file_atomic(file, *each.on_disk);
    int wipes = 0;
    EXPECT_EQ(refresh_version_sentinel(temp.path(), "1.1.6", [&] { ++wipes; }), each.changed);
    EXPECT_EQ(wipes, each.changed ? 1 : 0);
    // An unchanged file must keep its exact bytes: " 1.1.6\n" is not rewritten in trimmed form.
    EXPECT_EQ(read_file(file), each.changed ? std::optional<std::string>("1.1.6") : each.on_disk);
  }
}

TEST(VersionSentinel, ASecondLaunchOfTheSameVersionLeavesTheCacheAlone) {
  TempDir temp;
  int wipes = 0;
  refresh_version_sentinel(temp.path(), "1.1.6", [&] { ++wipes; });
  refresh_version_sentinel(temp.path(), "1.1.6", [&] { ++wipes; });
  EXPECT_EQ(wipes, 1);
  refresh_version_sentinel(temp.path(), "1.2.0", [&] { ++wipes; });
  EXPECT_EQ(wipes, 2);
  EXPECT_EQ(read_file(temp.path() / LAST_APP_VERSION_FILE), "1.2.0");
}

TEST(VersionSentinel, FailuresAreSwallowedAndTheWebStorageIsKept) {
  TempDir temp;
  write_file_atomic(temp.path() / "webview" / "localstorage" / "state", "page state");
  EXPECT_TRUE(refresh_version_sentinel(temp.path(), "1.1.6", [] { throw std::runtime_error("cache busy"); }));
  EXPECT_EQ(read_file(temp.path() / LAST_APP_VERSION_FILE), "1.1.6") << "recorded even when the wipe failed";
  EXPECT_TRUE(refresh_version_sentinel(temp.path(), "1.2.0"));  // the real wipe
  EXPECT_EQ(read_file(temp.path() / "webview" / "localstorage" / "state"), "page state");

  // A plain file stands where the folder should be, so no version file can exist beneath it.
  write_file_atomic(temp.path() / "blocked", "x");
  EXPECT_NO_THROW(refresh_version_sentinel(temp.path() / "blocked", "1.1.6"));
}

}  // namespace
}  // namespace nuvra::testing
