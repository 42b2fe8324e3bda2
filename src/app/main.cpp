// nuvra                 the desktop program (window + server)
// nuvra nuvra://...     the same, as started by the system for a nuvra:// link; when Nuvra
//                       is already running, its window comes to the front instead
// nuvra serve           the same server without a window: `nuvra serve [--port N]`
// nuvra seed-funds      fills the fund register from the SEC profile listing, then exits
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <string>

#include "app/runtime.h"
#include "core/config.h"
#include "core/numbers.h"
#include "providers/fund_master.h"
#include "store/schema.h"

namespace {

constexpr const char* USAGE = "usage: nuvra [serve [--port N] | seed-funds]\n";

int seed_funds_command() {
  auto app = nuvra::make_process_app();
  nuvra::init_db(app->db(), app->clock());
  try {
    int count = app->service<nuvra::FundMasterSeeder>().run();
    std::cout << "✓ fund_master populated: " << count << " rows\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "fund_master seed failed: " << error.what() << "\n";
    return 1;
  }
}

int serve_command(int argc, char** argv) {
  int port = nuvra::DEFAULT_PORT;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      auto parsed = nuvra::parse_integer(argv[++i]);
      if (!parsed || *parsed < 0 || *parsed > 65535) {
        std::cerr << "nuvra serve: --port takes a number from 0 to 65535\n";
        return 2;
      }
      port = static_cast<int>(*parsed);
    } else {
      std::cerr << USAGE;
      return 2;
    }
  }
  return nuvra::serve_headless(port);
}

// Loads the window module (beside the program in a build, or in ../lib/nuvra when installed)
// and runs the desktop program from it.
int desktop_command(int argc, char** argv) {
  const char* module_name = "libnuvra-desktop.so";
  std::string tried;
  for (const auto& folder : {nuvra::executable_dir(), nuvra::executable_dir() / ".." / "lib" / "nuvra"}) {
    std::string path = (folder / module_name).string();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      tried += std::string("\n  ") + dlerror();
      continue;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(dlsym(module, "nuvra_run_desktop"));
    if (!entry) {
      std::cerr << "nuvra: " << path << " has no desktop entry point\n";
      return 1;
    }
    return entry(argc, argv);
  }
  std::cerr << "nuvra: cannot load the desktop window module:" << tried << "\n"
            << "(`nuvra serve` runs the server without a window)\n";
  return 1;
}

bool only_links(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "nuvra:", 6) != 0) return false;
  }
  return true;
}

int run_command(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return serve_command(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "seed-funds") == 0) return seed_funds_command();
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << USAGE;
    return 0;
  }
  if (!only_links(argc, argv)) {
    std::cerr << USAGE;
    return 2;
  }
  return desktop_command(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // Everything this program writes (the database, its valuation mirror, safety copies,
  // settings with tokens) is the user's alone.
  ::umask(077);
  // A failure while starting (a data folder that cannot be created, say) ends the program
  // with its reason and exit code 1 rather than an abort.
  try {
    return run_command(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "nuvra: cannot start: " << error.what() << "\n";
    return 1;
  }
}
