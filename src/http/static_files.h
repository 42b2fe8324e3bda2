// The front-end build served at "/": a folder with index.html and content-hashed files
// under assets/. Paths are percent-decoded, ".." is refused, and only regular files that
// resolve (symbolic links included) inside the build folder are served.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/config.h"
#include "http/router.h"

namespace nuvra {

// The build folder to serve: NUVRA_FRONTEND_DIR when set, else the first of the bundle
// beside the program (the build folder's frontend_dist), the installed resources'
// frontend_dist and the source tree's default build folder (build/frontend_dist) that
// holds index.html; nullopt when none does.
std::optional<fs::path> find_frontend_dir(const Config& config, const fs::path& executable_dir);

// The answer for `request_path` from `root`, or nullopt (404) when nothing may be served.
std::optional<Reply> serve_static(const fs::path& root, const std::string& request_path);

std::string mime_type_for(const fs::path& file);

}  // namespace nuvra
