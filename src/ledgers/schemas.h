// The request schemas of the side-ledger endpoints: liabilities, receivables, reminders,
// business income and its entries (registered by name in validation/schema_registry.h).
#pragma once

#include <string>
#include <vector>

#include "validation/schema_registry.h"

namespace nuvra {

extern const std::vector<std::string> LIABILITY_KINDS;

namespace schemas {

const RequestSchema& LiabilityCreate();
const RequestSchema& LiabilityUpdate();
const RequestSchema& ReceivableCreate();
const RequestSchema& ReceivableUpdate();
const RequestSchema& ReminderCreate();
const RequestSchema& ReminderUpdate();
const RequestSchema& BusinessIncomeCreate();
const RequestSchema& BusinessIncomeUpdate();
const RequestSchema& BusinessIncomeEntryCreate();
const RequestSchema& BusinessIncomeEntryUpdate();

}  // namespace schemas

}  // namespace nuvra
