/*
 * Tests the helpers for request spacing, caching and error text on a manual clock, so time
 * differences can be compared exactly instead of within a tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "providers/provider_support.h"

namespace nuvra {
namespace {

Instant start_instant() { return date::sys_days{date::year{2026} / 5 / 21}; }

TEST(Throttle, GrantedStartsAreSpacedAcrossThreads) {
  ManualClock clock(start_instant());
  Throttle throttle(clock, std::chrono::milliseconds(250));
  std::mutex mutex;
  std::vector<SteadyInstant> starts;
  std::vector<std::thread> threads;
  for (int index = 0; index < 8; ++index) {
    threads.emplace_back([&] {
      auto start = throttle.wait();
      std::lock_guard lock(mutex);
      starts.push_back(start);
    });
  }
  for (auto& thread : threads) thread.join();
  // Threads store their start times in whatever order they get the mutex, so sorting is needed
  // before neighbours are compared.
  std::sort(starts.begin(), starts.end());
  for (std::size_t index = 1; index < starts.size(); ++index) {
    EXPECT_EQ(starts[index] - starts[index - 1], std::chrono::milliseconds(250));
  }
}

// One second exceeds the 400 ms spacing, so the second start is exactly 1 s after the first, with
// nothing added.
TEST(Throttle, NoWaitOnceTheSpacingHasPassed) {
  ManualClock clock(start_instant());
  Throttle throttle(clock, std::chrono::milliseconds(400));
  auto first = throttle.wait();
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(throttle.wait() - first, std::chrono::seconds(1));
}

TEST(TtlCache, ExpiresAndEvictsTheOldest) {
  ManualClock clock(start_instant());
  TtlCache<std::string, int> cache(clock, 2, std::chrono::seconds(10));
  cache.put("a", 1);
  cache.put("b", 2);
  cache.put("c", 3);
  EXPECT_FALSE(cache.get("a")) << "capacity 2: the oldest entry goes";
  EXPECT_EQ(cache.get("b"), 2);
  cache.put("b", 20);  // re-storing renews the entry and its place
  // Storing "b" again made "c" the oldest entry, so "c" is the one that makes room for "d".
  cache.put("d", 4);
  EXPECT_FALSE(cache.get("c"));
  EXPECT_EQ(cache.get("b"), 20);
  // Exactly the 10 s life: an entry is already expired at that moment, not just after it.
  clock.advance(std::chrono::seconds(10));
  EXPECT_FALSE(cache.get("b"));
  EXPECT_FALSE(cache.get("d"));
}

TEST(ShortErrorText, CountsCharactersAndRepairsUtf8) {
  std::string thai = "ดึงราคาทองไม่ได้";  // 16 characters, 48 bytes
  // The vowel sign above the first consonant counts as a character of its own, so four characters
  // are 12 bytes here.
  EXPECT_EQ(short_error_text(thai, 4), "ดึงร");
  EXPECT_EQ(short_error_text("ok\xff", 80), "ok\xEF\xBF\xBD");
}

}  // namespace
}  // namespace nuvra
