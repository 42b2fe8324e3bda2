#include "settings/side_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "core/files.h"
#include "support/temp_dir.h"

namespace nuvra::testing {
namespace {

const Json DEFAULTS = {{"by_holding_id", Json::object()}};

TEST(SideFile, AbsentMeansDefaultsAndAnUpdateWritesThePrivateFileWhole) {
  TempDir folder;
  SideFile file("tax_meta.json", DEFAULTS);
  EXPECT_EQ(file.read(folder.path()), DEFAULTS);
  EXPECT_FALSE(fs::exists(file.path_in(folder.path())));

  Json written = file.update(folder.path(), [](Json& document) { document["by_holding_id"]["7"] = "กองทุน"; });
  EXPECT_EQ(written["by_holding_id"]["7"], "กองทุน");
  EXPECT_EQ(file.read(folder.path()), written);
  auto text = read_file(file.path_in(folder.path()));
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("กองทุน"), std::string::npos) << "non-ASCII is written as it is";
  EXPECT_EQ(fs::status(file.path_in(folder.path())).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(folder.path() / "tax_meta.json.tmp"));
}

TEST(SideFile, AnUnreadableFileReadsAsDefaultsAndIsKeptAsideByTheNextWrite) {
  TempDir folder;
  SideFile file("ips.json", DEFAULTS);
  for (const char* damaged : {"{not json", "[1, 2]"}) {
    write_file_atomic(file.path_in(folder.path()), damaged);
    EXPECT_EQ(file.read(folder.path()), DEFAULTS) << damaged;
    file.update(folder.path(), [](Json& document) { document["threshold"] = 5; });
    EXPECT_EQ(file.read(folder.path())["threshold"], 5);
  }
  EXPECT_EQ(read_file(folder.path() / "ips.unreadable.json"), "{not json");
  EXPECT_EQ(read_file(folder.path() / "ips.unreadable-1.json"), "[1, 2]");
}

TEST(SideFile, AFailedChangeWritesNothing) {
  TempDir folder;
  SideFile file("sector_meta.json", DEFAULTS);
  file.update(folder.path(), [](Json& document) { document["kept"] = true; });
  EXPECT_THROW(file.update(folder.path(),
                           [](Json& document) {
                             document["kept"] = false;
                             throw std::runtime_error("refused");
                           }),
               std::runtime_error);
  EXPECT_EQ(file.read(folder.path())["kept"], true);
}

TEST(SideFile, ConcurrentUpdatesNeverLoseAChange) {
  TempDir folder;
  SideFile file("holding_meta.json", Json{{"count", 0}});
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 8; ++writer) {
    writers.emplace_back([&] {
      for (int step = 0; step < 25; ++step) {
        file.update(folder.path(), [](Json& document) { document["count"] = document["count"].get<int>() + 1; });
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(file.read(folder.path())["count"], 200);
}

}  // namespace
}  // namespace nuvra::testing
