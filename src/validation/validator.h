// Declarative request validation: a schema is a table of fields (type, required or
// default, limits, allowed values), and validate() checks a JSON body against it.
//
// Contract of validate(schema, body):
// - Every finding is collected (in field order) and thrown at once as ValidationError,
//   which the router answers 422 {"detail":[{type,loc,msg}]}; loc is ["body", field(, key)].
// - Keys the schema does not declare are ignored (they are not in the result).
// - Values come back in their checked form: whole numbers as integers, numbers as doubles,
//   dates as "YYYY-MM-DD", booleans as true/false.
// - Create schemas: a null counts as absent, except for a required field, whose null is
//   refused; absent fields take their default, and fields whose default is null are left
//   out, so the program defaults of the row types apply.
// - Update schemas (partial): only the fields present are in the result, and a field sent
//   as null stays null (the handler clears the column), except a field marked not_null
//   (its column cannot hold null), whose null is refused. A field of an update schema that
//   is not a column (a flag such as ack_principal_over_pool) may carry a default, taken
//   when it is absent.
// - Lengths count Unicode code points. Dates must be real calendar days (year 1 or later).
// - Limits every field has besides its own: numbers and whole numbers lie within
//   ±NUMBER_MAGNITUDE_LIMIT, and text (also each text of a text map) is at most
//   TEXT_LENGTH_LIMIT characters unless the field sets its own maximum length.
// - Lax input forms accepted: whole numbers for numbers, 6.0 for a whole number, numeric
//   text for numbers and whole numbers, 0/1 and the usual words for booleans. Booleans are
//   never numbers, and numbers are never text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/json.h"

namespace nuvra {

// Far above any real amount or quantity, and small enough that sums and products of a few
// such values stay finite and exact to the satang.
inline constexpr double NUMBER_MAGNITUDE_LIMIT = 1e15;
inline constexpr std::size_t TEXT_LENGTH_LIMIT = 10'000;

enum class FieldType {
  text,
  number,
  integer,
  boolean,
  date,
  choice,       // text from `choices`
  object,       // any JSON object
  text_map,     // object whose values are all text
  object_map,   // object whose values are all objects
};

struct FieldSpec {
  std::string name;
  FieldType type = FieldType::text;
  bool required = false;
  Json default_value = nullptr;  // create schemas: taken when the field is absent
  bool not_null = false;         // update schemas: null refused (never-null column)
  std::optional<double> minimum;            // ≥
  std::optional<double> exclusive_minimum;  // >
  std::optional<double> maximum;            // ≤
  std::optional<std::size_t> min_length;
  std::optional<std::size_t> max_length;
  std::vector<std::string> choices;

  // Builders, so schema tables read like the field lists they come from.
  FieldSpec& need() { required = true; return *this; }
  FieldSpec& fallback(Json value) { default_value = std::move(value); return *this; }
  FieldSpec& never_null() { not_null = true; return *this; }
  FieldSpec& at_least(double bound) { minimum = bound; return *this; }
  FieldSpec& above(double bound) { exclusive_minimum = bound; return *this; }
  FieldSpec& at_most(double bound) { maximum = bound; return *this; }
  FieldSpec& between(double low, double high) { minimum = low; maximum = high; return *this; }
  FieldSpec& longest(std::size_t length) { max_length = length; return *this; }
  FieldSpec& shortest(std::size_t length) { min_length = length; return *this; }
};

FieldSpec text_field(std::string name);
FieldSpec number_field(std::string name);
FieldSpec integer_field(std::string name);
FieldSpec boolean_field(std::string name);
FieldSpec date_field(std::string name);
FieldSpec choice_field(std::string name, std::vector<std::string> choices);
FieldSpec object_field(std::string name);
FieldSpec text_map_field(std::string name);
FieldSpec object_map_field(std::string name);

enum class SchemaKind { create, update };

struct RequestSchema {
  std::string name;
  SchemaKind kind = SchemaKind::create;
  std::vector<FieldSpec> fields;

  const FieldSpec* field(const std::string& field_name) const;
};

// The findings of one body against one schema; empty when it passes.
std::vector<FieldError> check_body(const RequestSchema& schema, const Json& body, Json& result);

// Checks `body`; returns the checked object (see the contract above) or throws
// ValidationError with every finding.
Json validate(const RequestSchema& schema, const Json& body);

RequestSchema create_schema(std::string name, std::vector<FieldSpec> fields);
RequestSchema update_schema(std::string name, std::vector<FieldSpec> fields);

// An update schema from a create schema: the same fields minus `removed`, none required,
// no defaults; a field is not_null when it was required or had a non-null default, unless
// it is listed in `nullable` (its column accepts null although the create gives a default).
RequestSchema derive_update(const RequestSchema& create, std::string name, const std::vector<std::string>& removed,
                            const std::vector<std::string>& nullable = {});

}  // namespace nuvra
