// The stable codes of refused requests. Every refusal answers {"detail": ..., "code": ...}:
// `detail` is the message shown today (or the list of field errors for 422, or an object
// with `error` and `code`), `code` is one of the names below. The front end maps codes to
// its own text and never reads `detail` to tell refusals apart.
//
// Contract:
// - A code, once shipped, keeps its meaning and spelling: snake_case ASCII, unique.
// - New refusals add a name here (and to ALL_ERROR_CODES) rather than reusing a code that
//   means something else.
#pragma once

#include <array>
#include <string_view>

namespace nuvra::error_codes {

// Dispatch and request shape.
inline constexpr std::string_view validation_failed = "validation_failed";    // 422, detail lists field errors
inline constexpr std::string_view not_found = "not_found";                    // no route or file for the path
inline constexpr std::string_view method_not_allowed = "method_not_allowed";  // path known, method not
inline constexpr std::string_view host_not_allowed = "host_not_allowed";      // Host header missing or foreign
inline constexpr std::string_view origin_forbidden = "origin_forbidden";      // cross-origin write
inline constexpr std::string_view internal_error = "internal_error";          // 500
inline constexpr std::string_view body_unreadable = "body_unreadable";        // 400, the body could not be read
inline constexpr std::string_view body_too_large = "body_too_large";          // 413
inline constexpr std::string_view database_unavailable = "database_unavailable";  // 503, file gone, unreadable, busy
inline constexpr std::string_view disk_full = "disk_full";                    // 507, nothing was saved
inline constexpr std::string_view trade_not_finite = "trade_not_finite";      // 400, a trade's result overflows
inline constexpr std::string_view value_not_finite = "value_not_finite";      // 400, any other computed value

// Holdings and trades.
inline constexpr std::string_view holding_not_found = "holding_not_found";
inline constexpr std::string_view holding_exists = "holding_exists";
inline constexpr std::string_view fund_proj_id_required = "fund_proj_id_required";
inline constexpr std::string_view fund_not_in_register = "fund_not_in_register";
inline constexpr std::string_view fund_class_required = "fund_class_required";
inline constexpr std::string_view symbol_required = "symbol_required";
inline constexpr std::string_view swap_same_holding = "swap_same_holding";
inline constexpr std::string_view insufficient_units = "insufficient_units";  // sell or swap above the quantity held
inline constexpr std::string_view sell_units_unknown = "sell_units_unknown";
inline constexpr std::string_view swap_nav_unresolved = "swap_nav_unresolved";
inline constexpr std::string_view swap_cross_currency_units = "swap_cross_currency_units";

// Settings, data source and restore.
inline constexpr std::string_view folder_not_found = "folder_not_found";
inline constexpr std::string_view invalid_retention_days = "invalid_retention_days";
inline constexpr std::string_view invalid_data_source = "invalid_data_source";
inline constexpr std::string_view not_a_backup = "not_a_backup";
inline constexpr std::string_view backup_from_newer_version = "backup_from_newer_version";

// Every code above, for the documentation and the checks on the list itself.
inline constexpr std::array ALL_ERROR_CODES = {
    validation_failed,
    not_found,
    method_not_allowed,
    host_not_allowed,
    origin_forbidden,
    internal_error,
    body_unreadable,
    body_too_large,
    database_unavailable,
    disk_full,
    trade_not_finite,
    value_not_finite,
    holding_not_found,
    holding_exists,
    fund_proj_id_required,
    fund_not_in_register,
    fund_class_required,
    symbol_required,
    swap_same_holding,
    insufficient_units,
    sell_units_unknown,
    swap_nav_unresolved,
    swap_cross_currency_units,
    folder_not_found,
    invalid_retention_days,
    invalid_data_source,
    not_a_backup,
    backup_from_newer_version,
};

}  // namespace nuvra::error_codes
