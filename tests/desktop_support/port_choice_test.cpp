// The launch-time port choice, with a replaceable free test for the walk and real sockets
// for the free test itself.
#include "desktop_support/port_choice.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "http/server.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

TEST(ParseRememberedPort, AcceptsOnlyAWholeNumberInRange) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"18600", 18600},   {" 18600\n", 18600}, {"1024", 1024},       {"65535", 65535},
      {"1023", {}},       {"80", {}},          {"70000", {}},        {"65536", {}},
      {"word", {}},       {"18600abc", {}},    {"+18600", {}},       {"-18600", {}},
      {"", {}},           {"   ", {}},         {"18 600", {}},       {"99999999999", {}},
      {"18600.0", {}},    {"0x4858", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_remembered_port(text), expected) << "'" << text << "'";
}

class ChoosePort : public ::testing::Test {
 protected:
  TempDir temp;
  fs::path data_dir = temp.path();
  std::vector<int> probed;

  void remember(const std::string& text) { write_file_atomic(data_dir / LAST_PORT_FILE, text); }
  std::string remembered() { return read_file(data_dir / LAST_PORT_FILE).value_or("<missing>"); }
  // A free test that records what it was asked and says "taken" for `taken`.
  std::function<bool(int)> free_except(std::function<bool(int)> taken) {
    return [this, taken](int port) {
      probed.push_back(port);
      return !taken(port);
    };
  }
};

TEST_F(ChoosePort, UsesTheRememberedPortWhenItIsFree) {
  remember("18600");
  EXPECT_EQ(choose_port(data_dir, free_except([](int) { return false; })), 18600);
  EXPECT_EQ(probed, std::vector<int>{18600});
  EXPECT_EQ(remembered(), "18600");
}

TEST_F(ChoosePort, WalksFromTheFirstPreferredPortWhenTheRememberedOneIsUnusable) {
  for (const std::string text : {"80", "70000", "word", "18600abc", "", "1023"}) {
    SCOPED_TRACE(text);
    remember(text);
    EXPECT_EQ(choose_port(data_dir, free_except([](int) { return false; })), FIRST_PREFERRED_PORT);
    EXPECT_EQ(remembered(), "18537") << "written back, without a line end";
  }
  fs::remove(data_dir / LAST_PORT_FILE);
  EXPECT_EQ(choose_port(data_dir, free_except([](int) { return false; })), 18537);
  EXPECT_EQ(remembered(), "18537");
}

TEST_F(ChoosePort, WalksPastABusyRememberedPortAndBusyPreferredOnes) {
  remember("18600");
  int chosen = choose_port(data_dir, free_except([](int port) { return port == 18600 || port < 18540; }));
  EXPECT_EQ(chosen, 18540);
  EXPECT_EQ(probed, (std::vector<int>{18600, 18537, 18538, 18539, 18540}));
  EXPECT_EQ(remembered(), "18540");
}

TEST_F(ChoosePort, TakesAnOperatingSystemPortWhenAllSixtyFourAreTaken) {
  int chosen = choose_port(data_dir, free_except([](int) { return true; }));
  ASSERT_EQ(probed.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(probed[i], 18537 + i);
  EXPECT_GT(chosen, 0);
  EXPECT_TRUE(chosen < 18537 || chosen > 18600);
  EXPECT_EQ(remembered(), std::to_string(chosen));
}

TEST_F(ChoosePort, AFailedWriteDoesNotStopTheChoice) {
  fs::path blocked = data_dir / "not-a-folder";
  write_file_atomic(blocked, "x");
  EXPECT_EQ(choose_port(blocked, free_except([](int) { return false; })), 18537);
}

TEST(IsPortFree, SeesAListeningServerAndNotTheConnectionsItLeftBehind) {
  TestApp test;
  int port = test.port();
  EXPECT_FALSE(is_port_free(port));
  // A second server must not be able to share the port of a running one.
  HttpServer second(test.app());
  EXPECT_THROW(second.bind(port), std::runtime_error);

  // A connection closed by the server leaves its side in TIME_WAIT; the port must still
  // count as free at the next launch, or the remembered port would be lost.
  auto client = test.client();
  auto reply = client.Get("/api/health", {{"Connection", "close"}});
  ASSERT_TRUE(reply);
  test.stop();
  EXPECT_TRUE(is_port_free(port));
}

TEST(IsPortFree, RefusesPortsOutsideTheValidRange) {
  EXPECT_FALSE(is_port_free(0));
  EXPECT_FALSE(is_port_free(-1));
  EXPECT_FALSE(is_port_free(65536));
  auto assigned = os_assigned_port();
  ASSERT_TRUE(assigned);
  EXPECT_TRUE(is_port_free(*assigned));
}

}  // namespace
}  // namespace nuvra::testing
