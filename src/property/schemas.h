// The request schemas of the lease, expense and custom-asset endpoints (registered by
// name in validation/schema_registry.h).
#pragma once

#include <string>
#include <vector>

#include "validation/schema_registry.h"

namespace nuvra {

extern const std::vector<std::string> EXPENSE_DIRECTIONS;

namespace schemas {

// Leases.
const RequestSchema& LeaseContractCreate();
const RequestSchema& LeaseContractUpdate();
const RequestSchema& LeaseEndEarly();
const RequestSchema& LeasePayPeriod();
// LeasePayPeriod plus `period_start`: the period the caller means to record (optional).
const RequestSchema& LeasePayNamedPeriod();

// Expenses and custom assets.
const RequestSchema& ExpenseCreate();
const RequestSchema& ExpenseUpdate();
const RequestSchema& CustomAssetCreate();
const RequestSchema& CustomAssetUpdate();

}  // namespace schemas

}  // namespace nuvra
