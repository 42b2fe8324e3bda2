// The error vocabulary services use. Services throw HttpError for refused requests; the
// router maps it once to the answer {"detail", "code"} (codes: core/error_codes.h).
// ValidationError carries field errors and becomes 422 with code validation_failed.
// Anything else escaping a handler is a fault: logged, reported, answered 500.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_codes.h"
#include "core/json.h"

namespace nuvra {

class HttpError : public std::runtime_error {
 public:
  // `code` is one of core/error_codes.h; `detail` the message shown to the user.
  HttpError(int status, std::string_view code, Json detail)
      : std::runtime_error(detail.is_string() ? detail.get<std::string>() : dump_json(detail)),
        status_(status),
        code_(code),
        detail_(std::move(detail)) {}
  // `detail` is an object with `error` and `code`; the answer carries the same code.
  HttpError(int status, Json detail) : HttpError(status, code_of(detail), detail) {}

  int status() const { return status_; }
  const std::string& code() const { return code_; }
  const Json& detail() const { return detail_; }

  static HttpError bad_request(std::string_view code, const std::string& message) { return {400, code, message}; }
  static HttpError forbidden(std::string_view code, const std::string& message) { return {403, code, message}; }
  static HttpError not_found(std::string_view code, const std::string& message) { return {404, code, message}; }
  static HttpError conflict(std::string_view code, const std::string& message) { return {409, code, message}; }

 private:
  static std::string code_of(const Json& detail) {
    const Json* code = json_member(detail, "code");
    if (!code || !code->is_string()) throw std::logic_error("refusal detail without a code: " + dump_json(detail));
    return code->get<std::string>();
  }

  int status_;
  std::string code_;
  Json detail_;
};

// One finding of request validation: where (`loc`, e.g. ["body","quantity"]), what (`type`)
// and the message shown (`msg`).
struct FieldError {
  Json loc;
  std::string msg;
  std::string type;
};

class ValidationError : public std::runtime_error {
 public:
  explicit ValidationError(std::vector<FieldError> errors)
      : std::runtime_error("request validation failed"), errors_(std::move(errors)) {}
  explicit ValidationError(FieldError error) : ValidationError(std::vector<FieldError>{std::move(error)}) {}

  const std::vector<FieldError>& errors() const { return errors_; }
  Json detail() const;

 private:
  std::vector<FieldError> errors_;
};

// The messages of the validation vocabulary, in one place.
namespace field_errors {
FieldError missing(Json loc);
FieldError json_invalid(Json loc);
FieldError type_error(Json loc, const std::string& type);  // int_parsing, float_parsing, bool_parsing, string_type, dict_type, list_type, date_parsing
FieldError limit(Json loc, const std::string& type, double bound);  // greater_than_equal, greater_than, less_than_equal, less_than
FieldError string_too_long(Json loc, std::size_t max_length);
FieldError string_too_short(Json loc, std::size_t min_length);
FieldError enumeration(Json loc, const std::vector<std::string>& allowed);
std::string format_bound(double bound);  // 0 -> "0", 0.5 -> "0.5"
}  // namespace field_errors

}  // namespace nuvra
