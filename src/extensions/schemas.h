// The request schema of an extension's settings (registered by name in
// validation/schema_registry.h).
#pragma once

#include "validation/schema_registry.h"

namespace nuvra {

namespace schemas {

const RequestSchema& ExtSettings();

}  // namespace schemas

}  // namespace nuvra
