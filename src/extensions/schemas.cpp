/*
 * Builds the ExtSettings schema on first use and registers its accessor; an absent settings object
 * falls back to an empty one.
 */
#include "extensions/schemas.h"


namespace nuvra {

namespace schemas {

const RequestSchema& ExtSettings() {
  static const RequestSchema schema = create_schema("ExtSettings", {object_field("settings").fallback(Json::object())});
  return schema;
}

namespace {

const SchemaRegistration registered[] = {
    SchemaRegistration{&ExtSettings},
};

}  // namespace

}  // namespace schemas

}  // namespace nuvra
