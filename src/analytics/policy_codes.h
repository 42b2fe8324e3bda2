// The refusal codes of the policy, health and sector endpoints (their Thai texts live in
// frontend/src/api/errors.ts).
#pragma once

#include <string_view>

namespace nuvra::policy_codes {

inline constexpr std::string_view ips_weight_sum = "ips_weight_sum";  // targets do not sum to 100 ± 0.5
inline constexpr std::string_view ips_invalid = "ips_invalid";        // a target or threshold of the wrong kind
inline constexpr std::string_view sector_required = "sector_required";
inline constexpr std::string_view fund_without_proj_id = "fund_without_proj_id";

}  // namespace nuvra::policy_codes
