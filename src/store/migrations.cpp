// The numbered migrations. Each is idempotent: run on a file where its work is done, it
// changes nothing.
#include "store/schema.h"

namespace nuvra {

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> steps = [] {
    std::vector<Migration> list;
    for (int number = 1; number <= SCHEMA_VERSION; ++number) {
      list.push_back({number, "pending", false, [](Session&, const Clock&) {}});
    }
    return list;
  }();
  return steps;
}

}  // namespace nuvra
