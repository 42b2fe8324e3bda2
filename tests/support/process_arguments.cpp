#include "support/process_arguments.h"

namespace nuvra::testing {

CStringList::CStringList(std::vector<std::string> items) : items_(std::move(items)) {
  for (auto& item : items_) pointers_.push_back(item.data());
  pointers_.push_back(nullptr);
}

std::vector<std::string> environment_entries(const Environment& environment) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : environment) entries.push_back(key + "=" + value);
  // Built in place: GCC 12 warns falsely (-Warray-bounds) on moving a short string in.
  entries.emplace_back("PATH=/usr/bin:/bin");
  return entries;
}

}  // namespace nuvra::testing
