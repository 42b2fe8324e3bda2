/*
 * Keeps one process-wide list of functions that each yield a schema, filled by SchemaRegistration
 * constructors and walked by all() and find().
 */
#include "validation/schema_registry.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nuvra {

namespace {

// The function-local static is constructed on the first call, so registrations may run in any
// order across source files during static initialisation.
std::vector<const RequestSchema& (*)()>& registered() {
  static std::vector<const RequestSchema& (*)()> schemas;
  return schemas;
}

}  // namespace

SchemaRegistration::SchemaRegistration(const RequestSchema& (*schema)()) { registered().push_back(schema); }

namespace schemas {

std::vector<const RequestSchema*> all() {
  std::vector<const RequestSchema*> list;
  for (auto schema : registered()) list.push_back(&schema());
  std::sort(list.begin(), list.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  return list;
}

const RequestSchema& find(std::string_view name) {
  // Goes in registration order, so the first of two equal names wins.
  for (auto schema : registered()) {
    const RequestSchema& candidate = schema();
    if (candidate.name == name) return candidate;
  }
  throw std::out_of_range("no request schema " + std::string(name));
}

}  // namespace schemas

}  // namespace nuvra
