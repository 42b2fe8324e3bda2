// The refusals of the tax, alert, core-satellite and bond endpoints: a status, the message
// shown (`detail`) and a stable code the front end maps to its own text.
#pragma once

#include "core/errors.h"
#include "core/json.h"

namespace nuvra {

inline constexpr const char* INVALID_SHELTER = "invalid_shelter";
inline constexpr const char* INVALID_BUCKET = "invalid_bucket";

[[noreturn]] inline void analytics_refuse(int status, Json detail, const char* code) {
  throw HttpError(status, code, std::move(detail));
}

}  // namespace nuvra
