/*
 * Turns a JSON body into a checked object by walking the schema's fields rather than the body's
 * keys. check_body settles nulls, absences and defaults itself and hands each remaining value to
 * Checker, which picks a method by field type. Such a method returns the converted value, or adds
 * a finding to the error list it shares with check_body and returns nullopt, so one bad field does
 * not stop the next. validate turns a non-empty list into an exception. The builder functions make
 * the fields and schemas this walk reads, and derive_update makes a partial schema out of a create
 * schema.
 */
#include "validation/validator.h"

#include <cmath>
#include <cstdint>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"

namespace nuvra {

namespace {

// Beyond this a double no longer maps onto an int64 one to one.
constexpr double INTEGER_LIMIT = 9223372036854775807.0;

Json field_loc(const FieldSpec& field) { return Json::array({"body", field.name}); }

// The refusal of a value of the wrong kind (also of a null the field does not take).
FieldError wrong_kind(const FieldSpec& field, Json loc) {
  switch (field.type) {
    case FieldType::text: return field_errors::type_error(std::move(loc), "string_type");
    case FieldType::number: return field_errors::type_error(std::move(loc), "float_parsing");
    case FieldType::integer: return field_errors::type_error(std::move(loc), "int_parsing");
    case FieldType::boolean: return field_errors::type_error(std::move(loc), "bool_parsing");
    case FieldType::date: return field_errors::type_error(std::move(loc), "date_parsing");
    // A choice lists its allowed values in the refusal, so even a number sent for one gets the
    // enumeration error rather than a text error.
    case FieldType::choice: return field_errors::enumeration(std::move(loc), field.choices);
    case FieldType::object:
    case FieldType::text_map:
    case FieldType::object_map: return field_errors::type_error(std::move(loc), "dict_type");
  }
  return field_errors::type_error(std::move(loc), "string_type");
}

std::optional<double> as_number(const Json& value) {
  if (value.is_boolean()) return std::nullopt;
  if (value.is_number()) return json_number(value);
  // Text is trimmed before parsing, so " 12.5 " counts as 12.5; text that does not parse gives
  // nullopt, which number() reports.
  if (value.is_string()) return parse_number(trim(value.get<std::string>()));
  return std::nullopt;
}

// Borrows the error list of check_body, so it must not outlive that call. Findings are appended in
// the order the fields are checked.
struct Checker {
  std::vector<FieldError>& errors;

  // Adds at most one finding per value, because the branches exclude each other. The general
  // magnitude limit is tested first: with a maximum of 100, a value of 2e15 is reported against
  // 1e15, while 150 is reported against 100. A value equal to minimum or maximum passes; one equal
  // to exclusive_minimum does not.
  void limits(const FieldSpec& field, double number) {
    if (number > NUMBER_MAGNITUDE_LIMIT) {
      errors.push_back(field_errors::limit(field_loc(field), "less_than_equal", NUMBER_MAGNITUDE_LIMIT));
    } else if (number < -NUMBER_MAGNITUDE_LIMIT) {
      errors.push_back(field_errors::limit(field_loc(field), "greater_than_equal", -NUMBER_MAGNITUDE_LIMIT));
    } else if (field.minimum && number < *field.minimum) {
      errors.push_back(field_errors::limit(field_loc(field), "greater_than_equal", *field.minimum));
    } else if (field.exclusive_minimum && number <= *field.exclusive_minimum) {
      errors.push_back(field_errors::limit(field_loc(field), "greater_than", *field.exclusive_minimum));
    } else if (field.maximum && number > *field.maximum) {
      errors.push_back(field_errors::limit(field_loc(field), "less_than_equal", *field.maximum));
    }
  }

  std::optional<Json> number(const FieldSpec& field, const Json& value) {
    auto parsed = as_number(value);
    if (!parsed) {
      errors.push_back(wrong_kind(field, field_loc(field)));
      return std::nullopt;
    }
    // The list may already hold findings of earlier fields, so a refusal by limits() shows as
    // growth of the list, not as a non-empty list.
    std::size_t before = errors.size();
    limits(field, *parsed);
    if (errors.size() != before) return std::nullopt;
    return Json(*parsed);
  }

  std::optional<Json> integer(const FieldSpec& field, const Json& value) {
    std::optional<std::int64_t> whole;
    // Unsigned values are tested first because is_number_integer() is true for them too. One above
    // INT64_MAX leaves `whole` empty and ends as the int_parsing refusal instead of wrapping to a
    // negative number.
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) whole = value.get<std::int64_t>();
    } else if (value.is_number_integer()) {
      whole = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
      double number = value.get<double>();
      // A fraction gets its own message: 6.5 is refused here, while 6.0 goes on and becomes the
      // integer 6.
      if (std::isfinite(number) && std::floor(number) != number) {
        FieldError error = field_errors::type_error(field_loc(field), "int_from_float");
        error.msg = "Input should be a valid integer, got a number with a fractional part";
        errors.push_back(std::move(error));
        return std::nullopt;
      }
      // The bound must be strict: INTEGER_LIMIT rounds up to 2^63 as a double, one more than the
      // largest int64, and casting that value would be undefined.
      if (std::isfinite(number) && std::fabs(number) < INTEGER_LIMIT) whole = static_cast<std::int64_t>(number);
    } else if (value.is_string()) {
      auto parsed = parse_integer(trim(value.get<std::string>()));
      if (parsed) whole = static_cast<std::int64_t>(*parsed);
    }
    if (!whole) {
      errors.push_back(wrong_kind(field, field_loc(field)));
      return std::nullopt;
    }
    std::size_t before = errors.size();
    // The conversion to double is exact for every integer within the magnitude limit, since 1e15
    // lies below 2^53, so rounding cannot change the outcome at that limit.
    limits(field, static_cast<double>(*whole));
    if (errors.size() != before) return std::nullopt;
    return Json(*whole);
  }

  std::optional<Json> boolean(const FieldSpec& field, const Json& value) {
    if (value.is_boolean()) return value;
    // Only the integers 0 and 1 are taken; 2 falls through to the refusal, and so does 1.0, which
    // JSON holds as a float.
    if (value.is_number_integer()) {
      auto number = value.get<std::int64_t>();
      if (number == 0 || number == 1) return Json(number == 1);
    }
    if (value.is_string()) {
      // Trimming and lower-casing make " Yes " match "yes". Other words, and empty text, reach the
      // refusal below.
      std::string word = to_lower_ascii(trim(value.get<std::string>()));
      for (const char* yes : {"true", "1", "yes", "on", "t", "y"}) {
        if (word == yes) return Json(true);
      }
      for (const char* no : {"false", "0", "no", "off", "f", "n"}) {
        if (word == no) return Json(false);
      }
    }
    errors.push_back(wrong_kind(field, field_loc(field)));
    return std::nullopt;
  }

  std::optional<Json> text(const FieldSpec& field, const Json& value) {
    if (!value.is_string()) {
      errors.push_back(wrong_kind(field, field_loc(field)));
      return std::nullopt;
    }
    // The length is measured on the sanitized text because that is the text returned; the limits
    // then hold for what the caller receives.
    std::string content = sanitize_utf8(value.get<std::string>());
    std::size_t length = utf8_length(content);
    if (field.min_length && length < *field.min_length) {
      errors.push_back(field_errors::string_too_short(field_loc(field), *field.min_length));
      return std::nullopt;
    }
    // The field's own maximum replaces the general limit rather than adding to it, so a field may
    // also allow more than TEXT_LENGTH_LIMIT.
    std::size_t longest = field.max_length.value_or(TEXT_LENGTH_LIMIT);
    if (length > longest) {
      errors.push_back(field_errors::string_too_long(field_loc(field), longest));
      return std::nullopt;
    }
    return Json(std::move(content));
  }

  std::optional<Json> date(const FieldSpec& field, const Json& value) {
    // The text goes to the parser untrimmed, unlike numbers and booleans. The result is written
    // anew from the parsed day, so callers see one date form.
    auto day = value.is_string() ? parse_iso_date(value.get<std::string>()) : std::nullopt;
    if (!day) {
      errors.push_back(wrong_kind(field, field_loc(field)));
      return std::nullopt;
    }
    return Json(iso_date(*day));
  }

  std::optional<Json> choice(const FieldSpec& field, const Json& value) {
    if (value.is_string()) {
      // The comparison is exact, with no trimming or case folding, so "usd" does not match an
      // allowed "USD".
      for (const auto& allowed : field.choices) {
        if (value.get<std::string>() == allowed) return value;
      }
    }
    errors.push_back(wrong_kind(field, field_loc(field)));
    return std::nullopt;
  }

  std::optional<Json> object(const FieldSpec& field, const Json& value) {
    if (!value.is_object()) {
      errors.push_back(wrong_kind(field, field_loc(field)));
      return std::nullopt;
    }
    // A plain object is returned whole, with no check of its keys or values.
    if (field.type == FieldType::object) return value;
    std::size_t before = errors.size();
    for (auto item = value.begin(); item != value.end(); ++item) {
      // The key is part of the location, so each bad entry can be told apart: entry "a" of field
      // "notes" is reported at ["body", "notes", "a"]. The loop goes on after a finding, and an
      // empty map passes.
      Json loc = Json::array({"body", field.name, item.key()});
      if (field.type == FieldType::text_map && !item.value().is_string()) {
        errors.push_back(field_errors::type_error(std::move(loc), "string_type"));
      } else if (field.type == FieldType::text_map && utf8_length(item.value().get<std::string>()) > TEXT_LENGTH_LIMIT) {
        errors.push_back(field_errors::string_too_long(std::move(loc), TEXT_LENGTH_LIMIT));
      } else if (field.type == FieldType::object_map && !item.value().is_object()) {
        errors.push_back(field_errors::type_error(std::move(loc), "dict_type"));
      }
    }
    // One bad entry withholds the whole map; the entries that passed are not returned alone.
    if (errors.size() != before) return std::nullopt;
    return value;
  }

  std::optional<Json> value(const FieldSpec& field, const Json& input) {
    switch (field.type) {
      case FieldType::text: return text(field, input);
      case FieldType::number: return number(field, input);
      case FieldType::integer: return integer(field, input);
      case FieldType::boolean: return boolean(field, input);
      case FieldType::date: return date(field, input);
      case FieldType::choice: return choice(field, input);
      case FieldType::object:
      case FieldType::text_map:
      case FieldType::object_map: return object(field, input);
    }
    return std::nullopt;
  }
};

// Sets only name and type. The other members keep FieldSpec's defaults, so a field is optional and
// has no limits of its own until the chained setters add them.
FieldSpec make_field(std::string name, FieldType type) {
  FieldSpec field;
  field.name = std::move(name);
  field.type = type;
  return field;
}

}  // namespace

FieldSpec text_field(std::string name) { return make_field(std::move(name), FieldType::text); }
FieldSpec number_field(std::string name) { return make_field(std::move(name), FieldType::number); }
FieldSpec integer_field(std::string name) { return make_field(std::move(name), FieldType::integer); }
FieldSpec boolean_field(std::string name) { return make_field(std::move(name), FieldType::boolean); }
FieldSpec date_field(std::string name) { return make_field(std::move(name), FieldType::date); }
FieldSpec choice_field(std::string name, std::vector<std::string> choices) {
  FieldSpec field = make_field(std::move(name), FieldType::choice);
  field.choices = std::move(choices);
  return field;
}
FieldSpec object_field(std::string name) { return make_field(std::move(name), FieldType::object); }
FieldSpec text_map_field(std::string name) { return make_field(std::move(name), FieldType::text_map); }
FieldSpec object_map_field(std::string name) { return make_field(std::move(name), FieldType::object_map); }

// Returns a pointer into `fields`, valid only while the schema lives and that vector is not
// changed; nullptr means the name is not declared.
const FieldSpec* RequestSchema::field(const std::string& field_name) const {
  for (const auto& candidate : fields) {
    if (candidate.name == field_name) return &candidate;
  }
  return nullptr;
}

std::vector<FieldError> check_body(const RequestSchema& schema, const Json& body, Json& result) {
  std::vector<FieldError> errors;
  // Cleared before anything is checked, so content left by the caller never mixes with this body's
  // fields.
  result = Json::object();
  if (!body.is_object()) {
    errors.push_back(field_errors::type_error(Json::array({"body"}), "dict_type"));
    return errors;
  }
  Checker checker{errors};
  bool is_update = schema.kind == SchemaKind::update;
  for (const auto& field : schema.fields) {
    auto found = body.find(field.name);
    bool absent = found == body.end();
    if (!absent && found->is_null()) {
      // Null has to be settled before the type checks, which would refuse it for every type. In an
      // update it is either refused or kept as an instruction.
      if (is_update) {
        if (field.not_null) {
          errors.push_back(wrong_kind(field, field_loc(field)));
        } else {
          result[field.name] = nullptr;  // clears the column
        }
        continue;
      }
      if (field.required) {
        errors.push_back(wrong_kind(field, field_loc(field)));
        continue;
      }
      absent = true;  // a create drops nulls, so the field's default applies
    }
    if (absent) {
      if (field.required && !is_update) {
        errors.push_back(field_errors::missing(field_loc(field)));
      } else if (!field.default_value.is_null()) {
        result[field.name] = field.default_value;
      }
      continue;
    }
    // A refused value leaves its key out, so after errors `result` holds only the fields that
    // passed.
    if (auto checked = checker.value(field, *found)) result[field.name] = std::move(*checked);
  }
  return errors;
}

Json validate(const RequestSchema& schema, const Json& body) {
  Json result;
  auto errors = check_body(schema, body, result);
  // The partly filled result is dropped here; a caller of validate() gets a complete checked
  // object or an exception.
  if (!errors.empty()) throw ValidationError(std::move(errors));
  return result;
}

RequestSchema create_schema(std::string name, std::vector<FieldSpec> fields) {
  return RequestSchema{std::move(name), SchemaKind::create, std::move(fields)};
}

RequestSchema update_schema(std::string name, std::vector<FieldSpec> fields) {
  return RequestSchema{std::move(name), SchemaKind::update, std::move(fields)};
}

RequestSchema derive_update(const RequestSchema& create, std::string name, const std::vector<std::string>& removed,
                            const std::vector<std::string>& nullable) {
  auto listed = [](const std::vector<std::string>& names, const std::string& field_name) {
    for (const auto& candidate : names) {
      if (candidate == field_name) return true;
    }
    return false;
  };
  RequestSchema update{std::move(name), SchemaKind::update, {}};
  // Each field is copied, so the create schema stays unchanged and type, limits and choices carry
  // over.
  for (FieldSpec field : create.fields) {
    if (listed(removed, field.name)) continue;
    // Must come before the two resets below, which erase what it reads. A field with fallback(0)
    // becomes not_null, so an update sending null is refused; listed in `nullable`, it may be
    // cleared. An optional field without a default stays clearable.
    field.not_null = (field.required || !field.default_value.is_null()) && !listed(nullable, field.name);
    field.required = false;
    field.default_value = nullptr;
    update.fields.push_back(std::move(field));
  }
  return update;
}

}  // namespace nuvra
