// Request schemas of the lease endpoints that go beyond the shared ones.
#pragma once

#include "validation/validator.h"

namespace nuvra::schemas {

// LeasePayPeriod plus `period_start`: the period the caller means to record (optional).
const RequestSchema& LeasePayNamedPeriod();

}  // namespace nuvra::schemas
