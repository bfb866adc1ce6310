#include "lib/args.h"

#include <limits>

namespace lib {

using common::fail;
using common::Json;
using common::Result;

namespace json_reader {

namespace {
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + common::describe_json_value(value) + ", expected " + std::string(expected);
}
std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + common::describe_json_value(value) + ", expected " + std::string(expected);
}
}  // namespace

Result<std::string> as_string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::int64_t> as_i64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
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

Result<std::uint8_t> as_u8(const Json& value) {
  if (!value.is_number_integer()) return fail(invalid_type(value, "u8"));
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= 255) return static_cast<std::uint8_t>(number);
  } else {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && number <= 255) return static_cast<std::uint8_t>(number);
  }
  return fail(invalid_value(value, "u8"));
}

Result<std::string> string_field(const Json& object, std::string_view name) {
  const auto found = object.find(std::string(name));
  if (found == object.end()) return fail("missing field `" + std::string(name) + "`");
  return as_string(*found);
}

}  // namespace json_reader

Args::Args(std::string command, std::string text, bool bytes_payload)
    : command_(std::move(command)), text_(std::move(text)), bytes_payload_(bytes_payload) {}

std::string Args::invalid(std::string_view key, std::string_view cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(cause);
}

Result<const Json*> Args::lookup(std::string_view key) {
  if (bytes_payload_) {
    return fail(invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload"));
  }
  if (!parsed_) {
    parsed_ = true;
    auto parsed = text_.empty() ? Result<Json>(Json::object()) : common::parse_json(text_);
    if (!parsed) {
      parse_error_ = parsed.error();
    } else if (!parsed->is_object()) {
      parse_error_ = "invalid type: " + common::describe_json_value(*parsed) + ", expected a map";
    } else {
      object_ = std::move(*parsed);
    }
  }
  if (parse_error_) return fail(invalid(key, *parse_error_));
  const auto found = object_.find(std::string(key));
  return found == object_.end() ? nullptr : &*found;
}

Result<const Json*> Args::required(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  if (value == nullptr) {
    return fail(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
  }
  return value;
}

namespace {

// Reads a present value with `reader`, turning its cause into the rejection text.
template <class Reader>
auto read_with(const Args& args, std::string_view key, const Json& value, Reader reader)
    -> decltype(reader(value)) {
  auto result = reader(value);
  if (!result) return fail(args.invalid(key, result.error()));
  return result;
}

template <class T, class Reader>
Result<std::optional<T>> read_optional(const Args& args, std::string_view key, const Json* value, Reader reader) {
  if (value == nullptr || value->is_null()) return std::optional<T>{};
  auto result = reader(*value);
  if (!result) return fail(args.invalid(key, result.error()));
  return std::optional<T>(std::move(*result));
}

}  // namespace

Result<std::string> Args::string(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  return read_with(*this, key, *value, json_reader::as_string);
}

Result<std::int64_t> Args::integer(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  return read_with(*this, key, *value, json_reader::as_i64);
}

Result<bool> Args::boolean(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  return read_with(*this, key, *value, json_reader::as_bool);
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  return read_optional<std::string>(*this, key, value, json_reader::as_string);
}

Result<std::optional<bool>> Args::optional_boolean(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  return read_optional<bool>(*this, key, value, json_reader::as_bool);
}

Result<std::optional<std::int64_t>> Args::optional_integer(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  return read_optional<std::int64_t>(*this, key, value, json_reader::as_i64);
}

Result<std::optional<std::uint8_t>> Args::optional_u8(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  return read_optional<std::uint8_t>(*this, key, value, json_reader::as_u8);
}

Result<std::vector<std::uint8_t>> Args::byte_array(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  if (!value->is_array()) return fail(invalid(key, "invalid type: " + common::describe_json_value(*value) + ", expected a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const Json& element : *value) {
    auto byte = json_reader::as_u8(element);
    if (!byte) return fail(invalid(key, byte.error()));
    bytes.push_back(*byte);
  }
  return bytes;
}

Result<Json> Args::object(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  if (!value->is_object()) return fail(invalid(key, "invalid type: " + common::describe_json_value(*value) + ", expected a map"));
  return *value;
}

}  // namespace lib
