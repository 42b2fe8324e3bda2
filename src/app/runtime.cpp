/*
 * Creates the App for this process and runs the server without a window until a stop signal
 * arrives. Start-up blocks the signals, builds the App, binds the port, then starts the App and
 * the serving thread. Shutdown ends request handling before the App itself is stopped.
 */
#include "app/runtime.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "core/logging.h"
#include "http/server.h"

namespace nuvra {

fs::path executable_dir() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  // Falls back to the working directory when the link cannot be read.
  return error ? fs::current_path() : self.parent_path();
}

std::unique_ptr<App> make_process_app() {
  init_logging(LogLevel::info);
  Config config = Config::load_for_process(executable_dir());
  if (config.dotenv_path) logger("dashboard")->info("loaded settings from {}", config.dotenv_path->string());
  logger("dashboard")->info("data folder {}", config.data_dir.string());
  return std::make_unique<App>(std::move(config), std::make_shared<SystemClock>(), std::make_shared<SystemRandom>(),
                               std::make_shared<CurlHttpClient>());
}

int serve_headless(int port) {
  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // New threads inherit this mask, so it is set before any are started; otherwise a signal could
  // end the process without the shutdown below.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto app = make_process_app();
  auto log = logger("dashboard");
  HttpServer server(*app, ServerOptions{16, executable_dir()});
  int bound = 0;
  try {
    // Binding precedes start(), so a failure can return with nothing to stop.
    bound = server.bind(port);
  } catch (const std::exception& error) {
    log->error("{}", error.what());
    return 1;
  }
  app->start();
  std::thread serving([&] { server.run(); });
  log->info("Nuvra {} listening on http://127.0.0.1:{}", APP_VERSION, bound);

  int received = 0;
  sigwait(&stop_signals, &received);
  log->info("stopping (signal {})", received);
  app->request_stop();  // first: a worker may be waiting on a throttle or an upstream call
  server.stop();
  // Destroying a thread that is still joinable would terminate the program.
  serving.join();
  app->stop();
  log->info("stopped");
  return 0;
}

}  // namespace nuvra
