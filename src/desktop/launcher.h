// The desktop program: one native window whose web view shows the front end served by the
// same process on a loopback port.
//
// A GtkApplication with a fixed id keeps one instance per user session: a second launch
// (for example the system opening a nuvra:// link) hands its arguments to the running one,
// which brings its window to the front, and exits; the link itself is not looked at.
//
// The first instance picks the port (port_choice.h), records the version (version_sentinel.h),
// starts the HTTP server on its own thread (the application's start-up runs there first),
// opens the window at once with a small "starting…" page, and loads the front end when the
// server answers /api/health, or after 30 seconds either way. Closing the window (its close
// button, Ctrl+Q, or SIGTERM/SIGINT, which all take the same path) stops the server, then
// the application, and returns.
#pragma once

namespace nuvra {

// Runs the desktop program; `argv` may carry nuvra:// links. Returns the exit code.
int run_desktop(int argc, char** argv);

}  // namespace nuvra
