// Columns that later versions added to existing tables, in the order they are added.
#include "store/schema.h"

namespace nuvra {

const std::vector<ColumnAddition>& column_additions() {
  static const std::vector<ColumnAddition> additions = {};
  return additions;
}

}  // namespace nuvra
