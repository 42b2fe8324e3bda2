// `nuvra serve --port 0` as a child process, built beside the test binary, run with a
// hermetic environment from a temporary working folder (so no .env is found there). Its
// error stream (the log) is read through a pipe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "core/config.h"

namespace nuvra::testing {

class ServeProcess {
 public:
  ServeProcess(const std::filesystem::path& working_dir, const Environment& environment);
  ~ServeProcess();  // a process still running is killed (SIGKILL) and reaped
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // Reads the error stream until `text` appears, the stream ends or 30 s pass.
  bool wait_for(const std::string& text);
  // The port from the "listening on" line, once it has been logged; 0 when it never is.
  int wait_for_port();
  // The exit status once the process ends (-1 when it was ended by a signal).
  int wait_exit();
  void signal(int number);
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  bool read_some(int timeout_ms);

  pid_t pid_ = -1;
  int stderr_fd_ = -1;
  bool waited_ = false;
  std::string output_;
};

}  // namespace nuvra::testing
