// Columns that later versions added to existing tables, in the order they are added. They
// are nullable; a few carry the SQL default older files were given with them.
#include "store/schema.h"

namespace nuvra {

// Each entry is plain data: table, column, and the rest of the column's SQL declaration, so a
// default travels inside the third text. When SQLite adds a column to a table that has rows, those
// rows read the declared default or, without one, NULL: an old holding gets is_shared 0 but
// coupon_frequency NULL, which code reading the column has to accept.
const std::vector<ColumnAddition>& column_additions() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid. A further column goes at the end, which keeps the stated order.
  static const std::vector<ColumnAddition> additions = {
      {"holdings", "coupon_frequency", "INTEGER"},
      {"holdings", "first_coupon_date", "DATE"},
      {"holdings", "bond_type", "VARCHAR(20)"},
      {"holdings", "withholding_tax_pct", "FLOAT"},
      {"holdings", "issue_date", "DATE"},
      {"holdings", "issuer", "VARCHAR(120)"},
      {"holdings", "credit_rating", "VARCHAR(10)"},
      {"holdings", "interest_rate_pct", "FLOAT"},
      {"holdings", "rent_monthly_gross", "FLOAT"},
      {"holdings", "rent_monthly_net", "FLOAT"},
      {"holdings", "is_occupied", "BOOLEAN"},
      {"holdings", "current_price_native_override", "FLOAT"},
      {"holdings", "occupancy_status", "VARCHAR(20)"},
      {"holdings", "custom_fields", "JSON"},
      {"holdings", "lease_start_date", "DATE"},
      {"holdings", "lease_end_date", "DATE"},
      {"holdings", "custom_reminders", "JSON"},
      {"holdings", "gold_kind", "VARCHAR(12)"},
      {"holdings", "is_shared", "BOOLEAN DEFAULT 0"},
      {"holdings", "share_fields", "TEXT"},
      {"custom_asset", "custom_fields", "JSON"},
      {"custom_asset", "linked_type", "VARCHAR(20)"},
      {"custom_asset", "linked_id", "INTEGER"},
      {"custom_asset", "include_in_networth", "BOOLEAN DEFAULT 1"},
      {"custom_asset", "custom_reminders", "JSON"},
      {"portfolio_snapshot", "real_estate_thb", "FLOAT DEFAULT 0.0"},
      {"expense", "every_months", "INTEGER"},
      {"expense", "notify", "BOOLEAN DEFAULT 1"},
      {"expense", "record_as_expense", "BOOLEAN DEFAULT 1"},
      {"expense", "direction", "VARCHAR(10) DEFAULT 'outflow'"},
  };
  return additions;
}

}  // namespace nuvra
