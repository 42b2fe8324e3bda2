// The ledger's request schemas: the shared transfer schemas with a ceiling of 10^12 on
// every amount, so that no sum, product or rate of stored amounts can overflow or lose
// its cents to the magnitude.
#pragma once

#include "validation/validator.h"

namespace nuvra::foreign {

inline constexpr double AMOUNT_CEILING = 1e12;

const RequestSchema& outbound_schema();
const RequestSchema& preview_schema();
const RequestSchema& inbound_schema();
const RequestSchema& patch_schema();
const RequestSchema& void_schema();

}  // namespace nuvra::foreign
