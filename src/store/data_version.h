// The database's data version: a counter kept in the file itself (table data_version, one
// row) with a random token chosen once per file. Side files derived from the database (the
// payload cache's disk mirror) record the version they were computed at and are trusted
// only while the file still carries it, so a side file that could not be deleted, or one
// left from another file (a restore, the other data source), is never taken as current.
//
// Contract: both functions run their own write transaction on `session` (which must not be
// in one), create the table and its row on first use, and throw like any database write.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"
#include "core/random.h"
#include "store/database.h"

namespace nuvra {

struct DataVersion {
  std::string token;
  std::int64_t version = 0;

  bool operator==(const DataVersion&) const = default;
  Json to_json() const;
  static std::optional<DataVersion> from_json(const Json& value);
};

DataVersion read_data_version(Session& session, Random& random);
// Counts one more change and returns the new version.
DataVersion bump_data_version(Session& session, Random& random);

}  // namespace nuvra
