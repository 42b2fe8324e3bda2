// The loopback port the desktop program serves on, chosen once per launch.
//
// The port is remembered in DATA_DIR/last_port.txt so that the page's origin, and with it
// the web view's stored data (local storage is kept per origin, port included), stays the
// same from launch to launch. Order: the remembered port if it is a whole number in
// 1024-65535 and free; else the first free port of 18537-18600; else any free port the
// operating system hands out. The choice is written back in every case; a failed write is
// ignored (the next launch starts again from what is on disk).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace nuvra {

namespace fs = std::filesystem;

inline constexpr const char* LOOPBACK_HOST = "127.0.0.1";
inline constexpr int FIRST_PREFERRED_PORT = 18537;
inline constexpr int PREFERRED_PORT_COUNT = 64;  // 18537 to 18600 inclusive
inline constexpr int LOWEST_REMEMBERED_PORT = 1024;
inline constexpr int HIGHEST_REMEMBERED_PORT = 65535;
inline constexpr const char* LAST_PORT_FILE = "last_port.txt";

// Whether a TCP socket with address reuse can bind 127.0.0.1:port right now (nothing is
// listened on; the socket is closed at once). Any failure counts as taken.
bool is_port_free(int port);

// A port the operating system assigns on 127.0.0.1 (bound to port 0, then released);
// nullopt if even that fails.
std::optional<int> os_assigned_port();

// The remembered port in `text`: the whole text, white space trimmed, must be a decimal
// number in 1024-65535 ("18600abc" and "+18600" are refused).
std::optional<int> parse_remembered_port(std::string_view text);

// The port for this launch, following the order above, written to data_dir/last_port.txt.
// `is_free` is the free test (replaceable in tests). Returns 0 only if no port at all
// could be found (the server then cannot start).
int choose_port(const fs::path& data_dir, const std::function<bool(int)>& is_free = is_port_free);

}  // namespace nuvra
