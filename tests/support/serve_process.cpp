/*
 * Starts the server program as a child and follows it through its error stream. The constructor
 * forks with stderr tied to a pipe; read_some appends what arrives to output_, and the wait
 * functions call it until their text, the port line or the end of the stream shows up. The
 * destructor kills and reaps a child that wait_exit has not already collected.
 */
#include "support/serve_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "app/runtime.h"
#include "support/process_arguments.h"

namespace nuvra::testing {

ServeProcess::ServeProcess(const std::filesystem::path& working_dir, const Environment& environment) {
  // The strings and arrays are built before the fork, so the child makes only system calls before
  // execve. Allocating there could deadlock if another thread held the allocator's lock at the
  // fork.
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
    // _exit avoids running the parent's exit handlers and flushing its copied buffers in the
    // child; wait_exit then reports 127.
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  // The parent's write end is closed by now; while it stayed open, the read end would never report
  // the end of the stream.
  stderr_fd_ = pipe_ends[0];
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

bool ServeProcess::wait_for(const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Searches everything read since the start, so text logged before this call matches at once.
  while (output_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
  }
  return true;
}

int ServeProcess::wait_for_port() {
  const std::string marker = "listening on http://127.0.0.1:";
  if (!wait_for(marker)) return 0;
  std::size_t at = output_.find(marker) + marker.size();
  // A read may end in the middle of the number; waiting for the newline keeps 54321 from being
  // taken as 543.
  while (output_.find('\n', at) == std::string::npos) {
    if (!read_some(30000)) return 0;
  }
  return std::stoi(output_.substr(at));
}

int ServeProcess::wait_exit() {
  // Draining the pipe keeps the child from blocking on a full one. The loop ends at the end of the
  // stream or after a second of silence, and waitpid then blocks until the exit.
  while (read_some(1000)) {
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Stops the destructor from signalling a process id that the system may have given to another
  // process.
  waited_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServeProcess::signal(int number) { ::kill(pid_, number); }

// Timeout, end of stream and error all return false, so callers cannot tell them apart.
bool ServeProcess::read_some(int timeout_ms) {
  pollfd descriptor{stderr_fd_, POLLIN, 0};
  if (::poll(&descriptor, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  ssize_t count = ::read(stderr_fd_, buffer, sizeof buffer);
  if (count <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(count));
  return true;
}

}  // namespace nuvra::testing
