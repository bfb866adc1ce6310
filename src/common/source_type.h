#pragma once
// Where a transcript's media came from. The page lists "microphone" transcripts under Notes and the
// others under History; the library stores the name.
#include <optional>
#include <string_view>

namespace common {

enum class SourceType { File, Url, Microphone, System };

// "file", "url", "microphone" or "system".
std::string_view source_type_name(SourceType type);

// The type of an exact name; none for anything else.
std::optional<SourceType> parse_source_type(std::string_view name);

// "`file`, `url`, `microphone`, `system`", for the message that refuses an unknown name.
std::string_view source_type_names();

}  // namespace common
