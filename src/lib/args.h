#pragma once
// Checked readers for a command's JSON arguments. Each failure is the full rejection text:
// "invalid args `{key}` for command `{command}`: {cause}".
//
// The JSON reader alone would turn 1.5 into 1, 256 into 0 for a byte and 2^63 into INT64_MIN;
// these readers refuse all three. The arguments arrive parsed (the bridge reads each message once);
// their kind is checked on the first read, so a command that reads no argument runs whatever it got.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/json_reader.h"
#include "common/result.h"

namespace lib {

class Args {
 public:
  // `arguments` is the argument object; null stands for none.
  Args(std::string command, common::Json arguments, bool bytes_payload = false);

  const std::string& command() const { return command_; }
  // True when the call carried raw bytes instead of a JSON argument object.
  bool bytes_payload() const { return bytes_payload_; }

  common::Result<std::string> string(std::string_view key);
  // A file path: a string without a NUL byte ("path contains a NUL byte"), where the system would
  // end the path and so use another file than the one named.
  common::Result<std::string> path(std::string_view key);
  // A path to write to: as path(), and absolute ("destination must be an absolute path"), since a
  // relative one would land in whatever folder the program was started from.
  common::Result<std::string> destination(std::string_view key);
  common::Result<std::int64_t> integer(std::string_view key);
  common::Result<bool> boolean(std::string_view key);
  common::Result<std::optional<std::string>> optional_string(std::string_view key);
  common::Result<std::optional<bool>> optional_boolean(std::string_view key);
  common::Result<std::optional<std::int64_t>> optional_integer(std::string_view key);
  common::Result<std::optional<std::uint8_t>> optional_u8(std::string_view key);
  common::Result<std::vector<std::uint8_t>> byte_array(std::string_view key);
  // A JSON object, unchecked inside; the caller checks its fields with the readers below.
  common::Result<common::Json> object(std::string_view key);
  // Any JSON value (null too), unchecked; absent rejects as missing.
  common::Result<common::Json> value(std::string_view key);
  // Any JSON value, unchecked; absent reads as null.
  common::Result<common::Json> optional_value(std::string_view key);

  // The rejection text for `key` with `cause`.
  std::string invalid(std::string_view key, std::string_view cause) const;

 private:
  // The value under `key` (null pointer when absent), or the rejection text.
  common::Result<const common::Json*> lookup(std::string_view key);
  common::Result<const common::Json*> required(std::string_view key);

  std::string command_;
  common::Json arguments_;
  bool bytes_payload_;
};

}  // namespace lib
