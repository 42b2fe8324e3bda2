// Argument and environment lists in the form execve/posix_spawn take, for tests and
// benchmarks that run the built program as a process.
#pragma once

#include <string>
#include <vector>

#include "core/config.h"

namespace nuvra::testing {

// Owns the strings and a null-terminated array of pointers to them.
class CStringList {
 public:
  explicit CStringList(std::vector<std::string> items);
  CStringList(const CStringList&) = delete;
  CStringList& operator=(const CStringList&) = delete;
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> pointers_;
};

// "KEY=value" entries of `environment`, plus a plain PATH.
std::vector<std::string> environment_entries(const Environment& environment);

}  // namespace nuvra::testing
