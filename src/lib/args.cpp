/*
 * Reads a command's arguments out of the call's JSON by key and type, and words each rejection.
 * Every getter starts at lookup(), directly or through required(), which adds the error for a
 * missing key. The found value then goes to a reader from common::json_reader, whose complaint
 * invalid() wraps with key and command. Getters leave the arguments unchanged, so a key can be
 * read repeatedly and in any order.
 */
#include "lib/args.h"

#include "common/files.h"

namespace lib {

using common::fail;
using common::Json;
using common::Result;

Args::Args(std::string command, Json arguments, bool bytes_payload)
    : command_(std::move(command)), arguments_(std::move(arguments)), bytes_payload_(bytes_payload) {}

// For the key "url" missing from "ingest_url" the full text reads: invalid args `url` for command
// `ingest_url`: command ingest_url missing required key url.
std::string Args::invalid(std::string_view key, std::string_view cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(cause);
}

// Has three outcomes: an error when the arguments cannot hold keys, a null pointer when the key is
// absent, and otherwise a pointer into arguments_, valid as long as this object. A key whose value
// is JSON null counts as found.
Result<const Json*> Args::lookup(std::string_view key) {
  if (bytes_payload_) {
    return fail(invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload"));
  }
  // A call without arguments acts like an empty map: optional getters succeed, required ones
  // report the missing key.
  if (arguments_.is_null()) return nullptr;
  if (!arguments_.is_object()) {
    return fail(invalid(key, "invalid type: " + common::describe_json_value(arguments_) + ", expected a map"));
  }
  const auto found = arguments_.find(key);
  return found == arguments_.end() ? nullptr : &*found;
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
auto read_with(const Args& args, std::string_view key, const Json& value, Reader reader) -> decltype(reader(value)) {
  // A JSON null is passed to the reader like any other value; read_optional below takes it as
  // absent instead.
  auto result = reader(value);
  if (!result) return fail(args.invalid(key, result.error()));
  return result;
}

template <class T, class Reader>
Result<std::optional<T>> read_optional(const Args& args, std::string_view key, const Json* value, Reader reader) {
  // Only an absent or null value gives an empty optional. A value of the wrong type is still an
  // error, so a caller's default cannot hide it.
  if (value == nullptr || value->is_null()) return std::optional<T>{};
  auto result = reader(*value);
  if (!result) return fail(args.invalid(key, result.error()));
  return std::optional<T>(std::move(*result));
}

}  // namespace

Result<std::string> Args::string(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  return read_with(*this, key, *value, common::json_reader::as_string);
}

Result<std::string> Args::path(std::string_view key) {
  // Built on string(), so a missing key or wrong type is reported first; the NUL check's own
  // message is passed on without the key and command.
  MU_TRY(std::string path, string(key));
  MU_CHECK(common::check_no_nul(path));
  return path;
}

Result<std::string> Args::destination(std::string_view key) {
  // The local variable hides the method of the same name, hence this->.
  MU_TRY(std::string path, this->path(key));
  if (!path.starts_with('/')) return fail("destination must be an absolute path");
  return path;
}

Result<std::int64_t> Args::integer(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  return read_with(*this, key, *value, common::json_reader::as_i64);
}

Result<bool> Args::boolean(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  return read_with(*this, key, *value, common::json_reader::as_bool);
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  return read_optional<std::string>(*this, key, value, common::json_reader::as_string);
}

Result<std::optional<bool>> Args::optional_boolean(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  return read_optional<bool>(*this, key, value, common::json_reader::as_bool);
}

Result<std::optional<std::int64_t>> Args::optional_integer(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  return read_optional<std::int64_t>(*this, key, value, common::json_reader::as_i64);
}

Result<std::optional<std::uint8_t>> Args::optional_u8(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  return read_optional<std::uint8_t>(*this, key, value, common::json_reader::as_u8);
}

// The first element that is no byte rejects the whole array; the message names the key but not the
// position.
Result<std::vector<std::uint8_t>> Args::byte_array(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  if (!value->is_array())
    return fail(invalid(key, "invalid type: " + common::describe_json_value(*value) + ", expected a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const Json& element : *value) {
    auto byte = common::json_reader::as_u8(element);
    if (!byte) return fail(invalid(key, byte.error()));
    bytes.push_back(*byte);
  }
  return bytes;
}

Result<Json> Args::object(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  if (!value->is_object())
    return fail(invalid(key, "invalid type: " + common::describe_json_value(*value) + ", expected a map"));
  // Returns a copy, which stays valid after this object is gone.
  return *value;
}

// The key must be there, but its value may be anything, JSON null included.
Result<Json> Args::value(std::string_view key) {
  MU_TRY(const Json* value, required(key));
  return *value;
}

Result<Json> Args::optional_value(std::string_view key) {
  MU_TRY(const Json* value, lookup(key));
  // An absent key yields a default Json, without an error.
  return value == nullptr ? Json() : *value;
}

}  // namespace lib
