#pragma once
// JSON with the key order the program writes (never sorted), and dumps that cannot throw on
// invalid UTF-8 (file names are bytes on Linux; model tokens can be broken UTF-8).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace common {

using Json = nlohmann::ordered_json;

// Compact text, no added whitespace; invalid UTF-8 becomes U+FFFD.
std::string dump_compact(const Json& value);

// Two-space indented text; invalid UTF-8 becomes U+FFFD.
std::string dump_pretty(const Json& value);

// Every parse refuses arrays and objects nested deeper than this: the parse stays small and every
// later walk of the tree (writing it out, destroying it) stays far from the end of the stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses JSON text; the error is the parser's message. A key given twice keeps its last value.
Result<Json> parse_json(std::string_view text);

// Parses JSON text and refuses an object that names a key twice ("duplicate field `x` at line L,
// column C").
Result<Json> parse_json_unique_keys(std::string_view text);

enum class DuplicateKeys { KeepLast, Refuse };
// The keys each object of a parsed tree was given more than once, by the address of the object's
// member map: the parse never copies a finished object, and moving a tree keeps these addresses.
using DuplicateKeyIndex = std::unordered_map<const Json::object_t*, std::vector<std::string>>;

// parse_json with the choice spelled out; with KeepLast, each repeated key is noted in `recorded`
// (when given), so a reader can refuse it only where it reads.
Result<Json> parse_json(std::string_view text, DuplicateKeys duplicates, DuplicateKeyIndex* recorded);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// A short description of a JSON value's kind and value for type-mismatch messages,
// e.g. "integer `5`", "string \"a\"", "floating point `1.5`", "null".
std::string describe_json_value(const Json& value);

}  // namespace common
