// The table registry: each subsystem registers the tables it owns, and the schema runner
// creates them from here.
//
// Contract:
// - A subsystem registers a table once, at static initialisation, with a
//   TableRegistration in its own tables.cpp; the registry is read-only afterwards.
// - `order` is the table's place in the create step. It fixes the order in which a new
//   file receives its tables and indexes, which is part of the file's shape (backups and
//   copies compare byte for byte), so a registered table keeps its number for good and a
//   new table takes the next free one. Two tables with one number or one name are refused
//   when the registry is first read (std::logic_error).
// - The CREATE TABLE text is shared by the create step and by migrations that (re)create a
//   table (portfolio_table(name)), so both always produce the same columns. Created tables
//   carry no SQL defaults; the program supplies every default when it inserts.
// - A table registered with its row type (row_table<Row>) names the row's columns; the
//   columns a file carries beyond them (added by a migration, read by nothing) are listed
//   as `unmapped_columns`, so the row and the created table can be checked against each other.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "store/row_mapping.h"

namespace nuvra {

struct TableDefinition {
  int order = 0;
  std::string name;
  std::string create_sql;               // CREATE TABLE ... (run only when the table is missing)
  std::vector<std::string> index_sqls;  // CREATE INDEX IF NOT EXISTS ..., in creation order
  const std::vector<RowField>& (*row_fields)() = nullptr;  // the row type's columns, in field order
  std::vector<std::string> unmapped_columns;

  // One index per column, named ix_{table}_{column}.
  TableDefinition& index_columns(std::initializer_list<const char*> columns);
  // An index of its own name over `columns` ("holding_id, order_date").
  TableDefinition& index(const std::string& index_name, const std::string& columns);
  TableDefinition& unmapped(std::initializer_list<const char*> columns);
};

// The definition of the table of row type Row, created by `create_sql`.
template <class Row>
TableDefinition row_table(int order, const char* create_sql) {
  TableDefinition definition;
  definition.order = order;
  definition.name = Row::TABLE;
  definition.create_sql = create_sql;
  definition.row_fields = &row_fields<Row>;
  return definition;
}

class TableRegistration {
 public:
  explicit TableRegistration(TableDefinition definition);
};

// Every registered table, in create order.
const std::vector<TableDefinition>& portfolio_tables();
// The definition of one registered table; throws std::out_of_range for others.
const TableDefinition& portfolio_table(const std::string& name);

}  // namespace nuvra
