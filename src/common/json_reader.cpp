/*
 * Turns parsed JSON values into C++ types, giving back either the value or an error text. The
 * readers tell two failures apart: a value of the wrong JSON type is an invalid type, while an
 * integer outside the target's range is an invalid value. No state is kept, and the string field
 * read chains the lookup with the string check.
 */
#include "common/json_reader.h"

#include <limits>

namespace common::json_reader {

namespace {
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}
std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}
}  // namespace

Result<std::string> as_string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::int64_t> as_i64(const Json& value) {
  // is_number_integer() holds for unsigned values too, so the second test leaves only signed ones
  // here, which always fit.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // Compared as unsigned before the cast: 9223372036854775807 passes, 9223372036854775808 is
    // refused instead of turning negative.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
    return fail(invalid_value(value, "i64"));
  }
  return fail(invalid_type(value, "i64"));
}

Result<bool> as_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::uint64_t> as_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Unsigned values have already returned, so this one is signed: 5 is converted, -1 is an invalid
  // value.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
    return fail(invalid_value(value, "u64"));
  }
  return fail(invalid_type(value, "u64"));
}

Result<std::uint8_t> as_u8(const Json& value) {
  if (!value.is_number_integer()) return fail(invalid_type(value, "u8"));
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // An integer out of range leaves its branch without returning, so 256 and -1 both end at the
    // last line's error.
    if (number <= 255) return static_cast<std::uint8_t>(number);
  } else {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && number <= 255) return static_cast<std::uint8_t>(number);
  }
  return fail(invalid_value(value, "u8"));
}

Result<std::uint32_t> as_u32(const Json& value) {
  if (!value.is_number_integer()) return fail(invalid_type(value, "u32"));
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(number);
  } else {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(number);
  }
  return fail(invalid_value(value, "u32"));
}

Result<const Json*> field(const Json& object, std::string_view name) {
  if (!object.is_object()) return fail(invalid_type(object, "a map"));
  const auto found = object.find(std::string(name));
  if (found == object.end()) return fail("missing field `" + std::string(name) + "`");
  // Points into `object`, so it is usable only while that member exists; a null member counts as
  // present.
  return &*found;
}

Result<std::string> string_field(const Json& object, std::string_view name) {
  MU_TRY(const Json* value, field(object, name));
  return as_string(*value);
}

}  // namespace common::json_reader
