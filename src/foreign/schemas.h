// The request schemas of the foreign transfer ledger (registered by name in
// validation/schema_registry.h).
#pragma once

#include "validation/schema_registry.h"

namespace nuvra {

namespace schemas {

const RequestSchema& FxOutboundCreate();
const RequestSchema& FxInboundPreview();
const RequestSchema& FxInboundCreate();
const RequestSchema& FxTransferPatch();
const RequestSchema& FxTransferVoid();

}  // namespace schemas

}  // namespace nuvra
