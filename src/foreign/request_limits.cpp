/*
 * Copies the shared request schemas and caps their number fields, leaving the shared ones as they
 * were. Each capped copy is built on first call and kept, so the returned references stay valid.
 */
#include "foreign/request_limits.h"

#include "foreign/schemas.h"

namespace nuvra::foreign {

namespace {

RequestSchema with_ceiling(const RequestSchema& shared) {
  RequestSchema schema = shared;
  for (auto& field : schema.fields) {
    // A field that already has a maximum keeps it.
    if (field.type == FieldType::number && !field.maximum) field.at_most(AMOUNT_CEILING);
  }
  return schema;
}

}  // namespace

const RequestSchema& outbound_schema() {
  static const RequestSchema schema = with_ceiling(schemas::FxOutboundCreate());
  return schema;
}
const RequestSchema& preview_schema() {
  static const RequestSchema schema = with_ceiling(schemas::FxInboundPreview());
  return schema;
}
const RequestSchema& inbound_schema() {
  static const RequestSchema schema = with_ceiling(schemas::FxInboundCreate());
  return schema;
}
const RequestSchema& patch_schema() {
  static const RequestSchema schema = with_ceiling(schemas::FxTransferPatch());
  return schema;
}
// Its one field is text, so there is no amount to cap.
const RequestSchema& void_schema() { return schemas::FxTransferVoid(); }

}  // namespace nuvra::foreign
