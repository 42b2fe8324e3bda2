// The one way the leases and side ledgers refuse a request: a status, the message shown
// (`detail`) and a stable snake_case code for clients that tell refusals apart.
#pragma once

#include "core/errors.h"
#include "core/json.h"

namespace nuvra {

[[noreturn]] inline void refuse(int status, Json detail, const char* code) {
  throw HttpError(status, code, std::move(detail));
}

[[noreturn]] inline void refuse_not_found() { refuse(404, "not found", "not_found"); }

}  // namespace nuvra
