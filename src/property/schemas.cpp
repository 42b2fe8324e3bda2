#include "property/schemas.h"

#include "validation/request_schemas.h"

namespace nuvra::schemas {

const RequestSchema& LeasePayNamedPeriod() {
  static const RequestSchema schema = [] {
    RequestSchema named = LeasePayPeriod();
    named.name = "LeasePayNamedPeriod";
    named.fields.push_back(date_field("period_start"));
    return named;
  }();
  return schema;
}

}  // namespace nuvra::schemas
