// `nuvra serve` as a process: it answers until SIGTERM and then ends cleanly, and a start
// that cannot create its data folder ends with exit code 1 instead of an abort.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/runtime.h"
#include "core/files.h"
#include "support/process_arguments.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// The program built beside this test binary, run with a hermetic environment from a
// temporary working folder (so no .env is found there).
class ServeProcess {
 public:
  ServeProcess(const fs::path& working_dir, const Environment& environment) {
    CStringList envp(environment_entries(environment));
    std::string program = (executable_dir() / "nuvra").string();
    CStringList argv({program, "serve", "--port", "0"});
    std::string folder = working_dir.string();

    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipe_ends[1], STDERR_FILENO);
      ::close(pipe_ends[0]);
      ::close(pipe_ends[1]);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipe_ends[1]);
    stderr_fd_ = pipe_ends[0];
  }
  ~ServeProcess() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stderr_fd_ >= 0) ::close(stderr_fd_);
  }

  // Reads the error stream until `text` appears, the stream ends or 30 s pass.
  bool wait_for(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (output_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
    return true;
  }
  // The exit status once the process ends (-1 when it was ended by a signal).
  int wait_exit() {
    while (read_some(1000)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  bool started() const { return pid_ > 0; }
  const std::string& output() const { return output_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd descriptor{stderr_fd_, POLLIN, 0};
    if (::poll(&descriptor, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    ssize_t count = ::read(stderr_fd_, buffer, sizeof buffer);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int stderr_fd_ = -1;
  bool waited_ = false;
  std::string output_;
};

class ServeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(executable_dir() / "nuvra")) GTEST_SKIP() << "the nuvra program is not built beside the tests";
  }
  TempDir temp;
};

TEST_F(ServeCommand, AnswersUntilSigtermThenStopsCleanly) {
  ServeProcess serve(temp.path(), hermetic_environment(temp.path() / "data"));
  ASSERT_TRUE(serve.started());
  const std::string marker = "listening on http://127.0.0.1:";
  ASSERT_TRUE(serve.wait_for(marker)) << serve.output();
  ASSERT_TRUE(serve.wait_for("\n"));
  std::size_t at = serve.output().find(marker) + marker.size();
  int port = std::stoi(serve.output().substr(at));
  httplib::Client client("127.0.0.1", port);
  auto health = client.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);

  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait_exit(), 0) << serve.output();
  EXPECT_NE(serve.output().find("stopped"), std::string::npos) << serve.output();
}

TEST_F(ServeCommand, AnUnusableDataFolderEndsWithExitCodeOne) {
  write_file_atomic(temp.path() / "a-file", "x");
  ServeProcess serve(temp.path(), hermetic_environment(temp.path() / "a-file" / "data"));
  ASSERT_TRUE(serve.started());
  EXPECT_EQ(serve.wait_exit(), 1) << serve.output();
  EXPECT_NE(serve.output().find("nuvra: cannot start"), std::string::npos) << serve.output();
}

}  // namespace
}  // namespace nuvra::testing
