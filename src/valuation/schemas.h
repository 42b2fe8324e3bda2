// The request schemas of the holding and trade endpoints (registered by name in
// validation/schema_registry.h), and the value lists only requests check.
#pragma once

#include <string>
#include <vector>

#include "validation/schema_registry.h"

namespace nuvra {

// In the order the 422 message names them.
extern const std::vector<std::string> HOLDING_CURRENCIES;
extern const std::vector<std::string> BOND_TYPES;
extern const std::vector<std::string> GOLD_KINDS;
extern const std::vector<std::string> OCCUPANCY_STATUSES;

namespace schemas {

const RequestSchema& HoldingCreate();
const RequestSchema& HoldingUpdate();
const RequestSchema& BuyRequest();
const RequestSchema& SellRequest();
const RequestSchema& SwapRequest();

}  // namespace schemas

}  // namespace nuvra
