#pragma once
// Checked reads of JSON values, for command arguments and the documents the program reads. The JSON
// library alone would turn 1.5 into 1, 256 into 0 for a byte and 2^63 into INT64_MIN; these refuse
// all three. Each error is the cause in the form "invalid type: integer `5`, expected a string".
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace common::json_reader {

Result<std::string> as_string(const Json& value);
Result<std::int64_t> as_i64(const Json& value);
Result<bool> as_bool(const Json& value);
Result<std::uint64_t> as_u64(const Json& value);
Result<std::uint8_t> as_u8(const Json& value);
Result<std::uint32_t> as_u32(const Json& value);
// A required field of an object: "missing field `name`" when absent.
Result<const Json*> field(const Json& object, std::string_view name);
// A required string field of an object: "missing field `name`" when absent.
Result<std::string> string_field(const Json& object, std::string_view name);

}  // namespace common::json_reader
