// Helpers for the schema tests: run a body through a schema and look at the 422 detail.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "extensions/schemas.h"
#include "foreign/schemas.h"
#include "ledgers/schemas.h"
#include "property/schemas.h"
#include "valuation/schemas.h"

namespace nuvra::testing {

// The 422 detail list of `body` against `schema`, or an empty list when it passes.
inline Json validation_detail(const RequestSchema& schema, const Json& body) {
  try {
    validate(schema, body);
    return Json::array();
  } catch (const ValidationError& error) {
    return error.detail();
  }
}

// A table row: a body and the one finding expected (empty type: it must pass).
struct SchemaCase {
  std::string label;
  const RequestSchema& (*schema)();
  Json body;
  std::string type;       // expected error type, "" when the body passes
  std::string field;      // the field named in loc
  std::string message;    // expected msg, "" to skip the check
};

inline void expect_case(const SchemaCase& test) {
  SCOPED_TRACE(test.label);
  Json detail = validation_detail(test.schema(), test.body);
  if (test.type.empty()) {
    EXPECT_TRUE(detail.empty()) << detail.dump();
    return;
  }
  ASSERT_EQ(detail.size(), 1u) << detail.dump();
  EXPECT_EQ(detail[0]["type"], test.type) << detail.dump();
  EXPECT_EQ(detail[0]["loc"][0], "body");
  EXPECT_EQ(detail[0]["loc"][1], test.field) << detail.dump();
  if (!test.message.empty()) {
    EXPECT_EQ(detail[0]["msg"], test.message);
  }
}

}  // namespace nuvra::testing
