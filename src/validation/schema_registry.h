// The request schemas of every endpoint that creates or changes portfolio data, by name.
//
// Contract:
// - Each subsystem declares its schemas in its own schemas.h, in namespace `schemas`
//   (schemas::HoldingCreate()), and its endpoints reach them there: an endpoint calls
//   validate(schemas::HoldingCreate(), context.json_body()) and works with the checked
//   object it returns (validation/validator.h has the create / update rules); apply_json
//   (store/row_mapping.h) copies such an object onto a row.
// - Each schema is also registered once, at static initialisation, with a
//   SchemaRegistration beside its definition, so it can be found by name and listed.
//   Registration keeps the function only; a schema is built on its first use.
// - Checks that need the database (does the holding exist, is the fund known, does the
//   split add up) belong to the handlers and services, not to a schema.
#pragma once

#include <string_view>
#include <vector>

#include "validation/validator.h"

namespace nuvra {

class SchemaRegistration {
 public:
  explicit SchemaRegistration(const RequestSchema& (*schema)());
};

namespace schemas {

// Every registered schema, by name.
std::vector<const RequestSchema*> all();
// The registered schema named `name`; throws std::out_of_range for an unknown name.
const RequestSchema& find(std::string_view name);

}  // namespace schemas

}  // namespace nuvra
