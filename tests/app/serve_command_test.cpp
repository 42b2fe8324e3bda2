// `nuvra serve` as a process: it answers until SIGTERM and then ends cleanly, and a start
// that cannot create its data folder ends with exit code 1 instead of an abort.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "app/runtime.h"
#include "core/files.h"
#include "support/serve_process.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

class ServeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!fs::exists(executable_dir() / "nuvra")) GTEST_SKIP() << "the nuvra program is not built beside the tests";
  }
  // GoogleTest builds a new fixture object for each test, so no data folder is carried from one
  // test to the next.
  TempDir temp;
};

TEST_F(ServeCommand, AnswersUntilSigtermThenStopsCleanly) {
  ServeProcess serve(temp.path(), hermetic_environment(temp.path() / "data"));
  ASSERT_TRUE(serve.started());
  int port = serve.wait_for_port();
  ASSERT_GT(port, 0) << serve.output();
  httplib::Client client("127.0.0.1", port);
  auto health = client.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);

  serve.signal(SIGTERM);
  // Exit code 0 shows that the process handled the signal and returned by itself; a process killed
  // by SIGTERM would have no exit code.
  EXPECT_EQ(serve.wait_exit(), 0) << serve.output();
  EXPECT_NE(serve.output().find("stopped"), std::string::npos) << serve.output();
}

TEST_F(ServeCommand, RunsWithAPrivateUmask) {
  ServeProcess serve(temp.path(), hermetic_environment(temp.path() / "data"));
  ASSERT_GT(serve.wait_for_port(), 0) << serve.output();
  // Linux lists a process's own mask in /proc, so this reads the server's mask and not the test's.
  // 0077 takes away the group and other bits from whatever the server creates.
  auto status = read_file("/proc/" + std::to_string(serve.pid()) + "/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Umask:\t0077"), std::string::npos) << *status;
  auto mode = fs::status(temp.path() / "data").permissions();
  EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ServeCommand, AnUnusableDataFolderEndsWithExitCodeOne) {
  // A regular file stands where the parent folder should be, so creating "a-file/data" fails for
  // any user, even one whom permissions would not stop.
  write_file_atomic(temp.path() / "a-file", "x");
  ServeProcess serve(temp.path(), hermetic_environment(temp.path() / "a-file" / "data"));
  ASSERT_TRUE(serve.started());
  EXPECT_EQ(serve.wait_exit(), 1) << serve.output();
  EXPECT_NE(serve.output().find("nuvra: cannot start"), std::string::npos) << serve.output();
}

}  // namespace
}  // namespace nuvra::testing
