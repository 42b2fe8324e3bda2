/*
 * Turns a refusal into an exception, moving the detail into it.
 */
#include "backup/refusal.h"

namespace nuvra::backup {

void refuse(int status, Json detail, const char* code) { throw HttpError(status, code, std::move(detail)); }

}  // namespace nuvra::backup
