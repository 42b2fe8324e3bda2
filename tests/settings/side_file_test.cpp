/*
 * Exercises SideFile, a small JSON document kept under a fixed name in a folder that is passed on
 * each call. read() falls back to the defaults when the file is absent or unusable; update() reads
 * the document, lets a callback change it, writes it whole and returns it. The clock passed to
 * update() dates the name under which a damaged file is kept.
 */
#include "settings/side_file.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/dates.h"
#include "core/files.h"
#include "core/clock.h"
#include "support/temp_dir.h"

namespace nuvra::testing {
namespace {

const Json DEFAULTS = {{"by_holding_id", Json::object()}};

TEST(SideFile, AbsentMeansDefaultsAndAnUpdateWritesThePrivateFileWhole) {
  TempDir folder;
  ManualClock clock{Instant{}};
  SideFile file("tax_meta.json", DEFAULTS);
  EXPECT_EQ(file.read(folder.path()), DEFAULTS);
  EXPECT_FALSE(fs::exists(file.path_in(folder.path())));

  // With no file yet the callback gets the defaults, so by_holding_id is already there to be
  // filled.
  Json written = file.update(folder.path(), clock, [](Json& document) { document["by_holding_id"]["7"] = "กองทุน"; });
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
  ManualClock clock{Instant{}};
  SideFile file("ips.json", DEFAULTS);
  // The first text does not parse; the second parses but is not an object. The clock stands still,
  // so both get the same time stamp and their kept names have to differ in some other way.
  for (const char* damaged : {"{not json", "[1, 2]"}) {
    write_file_atomic(file.path_in(folder.path()), damaged);
    EXPECT_EQ(file.read(folder.path()), DEFAULTS) << damaged;
    file.update(folder.path(), clock, [](Json& document) { document["threshold"] = 5; });
    EXPECT_EQ(file.read(folder.path())["threshold"], 5);
  }
  // Both damaged files are kept, under names that say what they were and when.
  std::string stamp = file_stamp(clock.local_now());
  std::set<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    std::string name = entry.path().filename().string();
    if (name == "ips.json") continue;
    EXPECT_NE(name.find(stamp), std::string::npos) << name;
    EXPECT_EQ(name.rfind("ips.json", 0), 0u) << name;
    kept.insert(read_file(entry.path()).value_or(""));
  }
  EXPECT_EQ(kept, (std::set<std::string>{"{not json", "[1, 2]"}));
}

TEST(SideFile, AFailedChangeWritesNothing) {
  TempDir folder;
  ManualClock clock{Instant{}};
  SideFile file("sector_meta.json", DEFAULTS);
  file.update(folder.path(), clock, [](Json& document) { document["kept"] = true; });
  EXPECT_THROW(file.update(folder.path(), clock,
                           [](Json& document) {
                             // The document has already been altered when the callback throws. The
                             // exception has to leave update() before the write, so the file keeps
                             // the earlier true.
                             document["kept"] = false;
                             throw std::runtime_error("refused");
                           }),
               std::runtime_error);
  EXPECT_EQ(file.read(folder.path())["kept"], true);
}

TEST(SideFile, ConcurrentUpdatesNeverLoseAChange) {
  TempDir folder;
  ManualClock clock{Instant{}};
  SideFile file("holding_meta.json", Json{{"count", 0}});
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 8; ++writer) {
    writers.emplace_back([&] {
      for (int step = 0; step < 25; ++step) {
        // Eight writers adding one 25 times make 200 only if reading, changing and writing happen
        // under one lock; otherwise two could read the same count and one step would be lost.
        file.update(folder.path(), clock, [](Json& document) { document["count"] = document["count"].get<int>() + 1; });
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(file.read(folder.path())["count"], 200);
}

}  // namespace
}  // namespace nuvra::testing
