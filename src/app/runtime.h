// Building the real application for this process and running it headless.
#pragma once

#include <memory>

#include "context/app.h"

namespace nuvra {

fs::path executable_dir();
// Logging initialised, .env loaded, configuration read, real clock, randomness and HTTP client.
std::unique_ptr<App> make_process_app();
// `nuvra serve [--port N]`: serves on 127.0.0.1 until SIGINT or SIGTERM; returns the exit code.
int serve_headless(int port);

}  // namespace nuvra
