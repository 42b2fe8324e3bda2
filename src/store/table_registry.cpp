/*
 * Collects table definitions during static initialisation, then sorts and checks them once, on the
 * first read. Registrations append to one shared vector; portfolio_tables() works on a sorted copy
 * that it keeps, so a definition registered after that first read never shows up. Lookups by name
 * go through the same checked list.
 */
#include "store/table_registry.h"

#include <algorithm>
#include <stdexcept>

namespace nuvra {

namespace {

// A function-local static exists from its first use, so registrations work in whatever order the
// source files initialise.
std::vector<TableDefinition>& registered() {
  static std::vector<TableDefinition> tables;
  return tables;
}

std::string index_sql(const std::string& table, const std::string& name, const std::string& columns) {
  return "CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (" + columns + ")";
}

std::vector<TableDefinition> checked_in_order() {
  std::vector<TableDefinition> tables = registered();
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  // Sorting puts equal numbers side by side, so comparing neighbours finds them: 3, 1, 3 becomes
  // 1, 3, 3.
  for (std::size_t i = 1; i < tables.size(); ++i) {
    if (tables[i].order == tables[i - 1].order) {
      throw std::logic_error("tables " + tables[i - 1].name + " and " + tables[i].name + " share create order " +
                             std::to_string(tables[i].order));
    }
  }
  for (std::size_t i = 0; i < tables.size(); ++i) {
    for (std::size_t j = i + 1; j < tables.size(); ++j) {
      if (tables[i].name == tables[j].name) throw std::logic_error("table " + tables[i].name + " registered twice");
    }
  }
  return tables;
}

}  // namespace

TableDefinition& TableDefinition::index_columns(std::initializer_list<const char*> columns) {
  for (const char* column : columns) index_sqls.push_back(index_sql(name, "ix_" + name + "_" + column, column));
  return *this;
}

TableDefinition& TableDefinition::index(const std::string& index_name, const std::string& columns) {
  index_sqls.push_back(index_sql(name, index_name, columns));
  return *this;
}

TableDefinition& TableDefinition::unmapped(std::initializer_list<const char*> columns) {
  unmapped_columns.insert(unmapped_columns.end(), columns.begin(), columns.end());
  return *this;
}

TableRegistration::TableRegistration(TableDefinition definition) { registered().push_back(std::move(definition)); }

const std::vector<TableDefinition>& portfolio_tables() {
  // If the check throws, the static stays unset and the next call checks again.
  static const std::vector<TableDefinition> tables = checked_in_order();
  return tables;
}

const TableDefinition& portfolio_table(const std::string& name) {
  for (const auto& definition : portfolio_tables()) {
    if (definition.name == name) return definition;
  }
  throw std::out_of_range("no portfolio table " + name);
}

}  // namespace nuvra
