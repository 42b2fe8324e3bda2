// nuvra            the desktop program (window + server)
// nuvra serve      the same server without a window: `nuvra serve [--port N]`
#include <cstring>
#include <iostream>
#include <string>

#include "app/runtime.h"
#include "core/config.h"
#include "core/numbers.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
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
        std::cerr << "usage: nuvra [serve [--port N]]\n";
        return 2;
      }
    }
    return nuvra::serve_headless(port);
  }
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << "usage: nuvra [serve [--port N]]\n";
    return 0;
  }
  // The desktop window is not built yet: run the server alone.
  return nuvra::serve_headless(nuvra::DEFAULT_PORT);
}
