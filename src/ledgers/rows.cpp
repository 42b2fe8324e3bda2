/*
 * Removes a business's monthly entries by business_id, so none outlive their stream.
 */
#include "ledgers/rows.h"

namespace nuvra {

void BusinessIncome::delete_owned(Session& session, const BusinessIncome& row) {
  auto statement = session.prepare("DELETE FROM business_income_entry WHERE business_id = ?");
  statement.bind(1, row.id).run();
}

}  // namespace nuvra
