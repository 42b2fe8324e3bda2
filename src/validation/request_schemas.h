// The request schemas of every endpoint that creates or changes portfolio data. An
// endpoint calls validate(schemas::HoldingCreate(), context.json_body()) and works with the
// checked object it returns (see validation/validator.h for the create / update rules);
// apply_json (store/row_mapping.h) copies such an object onto a row.
//
// Checks that need the database (does the holding exist, is the fund known, does the split
// add up) belong to the handlers and services, not here.
#pragma once

#include <string>
#include <vector>

#include "validation/validator.h"

namespace nuvra {

// Value lists of the request schemas (the order is the order the 422 message names them).
extern const std::vector<std::string> REQUEST_ASSET_TYPES;
extern const std::vector<std::string> HOLDING_CURRENCIES;
extern const std::vector<std::string> BOND_TYPES;
extern const std::vector<std::string> GOLD_KINDS;
extern const std::vector<std::string> OCCUPANCY_STATUSES;
extern const std::vector<std::string> LIABILITY_KINDS;
extern const std::vector<std::string> EXPENSE_DIRECTIONS;

namespace schemas {

// Holdings and trades.
const RequestSchema& HoldingCreate();
const RequestSchema& HoldingUpdate();
const RequestSchema& BuyRequest();
const RequestSchema& SellRequest();
const RequestSchema& SwapRequest();

// Leases.
const RequestSchema& LeaseContractCreate();
const RequestSchema& LeaseContractUpdate();
const RequestSchema& LeaseEndEarly();
const RequestSchema& LeasePayPeriod();

// Expenses and custom assets.
const RequestSchema& ExpenseCreate();
const RequestSchema& ExpenseUpdate();
const RequestSchema& CustomAssetCreate();
const RequestSchema& CustomAssetUpdate();

// Side ledgers.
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

// Extensions.
const RequestSchema& ExtSettings();

// Foreign transfers.
const RequestSchema& FxOutboundCreate();
const RequestSchema& FxInboundPreview();
const RequestSchema& FxInboundCreate();
const RequestSchema& FxTransferPatch();
const RequestSchema& FxTransferVoid();

// Every schema above, for tests and diagnostics.
std::vector<const RequestSchema*> all();

}  // namespace schemas

}  // namespace nuvra
