// The portfolio tables. Column names, SQL types and order are part of the file format:
// older databases and backups must round-trip.
#include "store/schema.h"

namespace nuvra {

const std::vector<TableDefinition>& portfolio_tables() {
  static const std::vector<TableDefinition> tables = {};
  return tables;
}

}  // namespace nuvra
