/*
 * Translates source types to names and back through one table, searched from the top in both
 * directions.
 */
#include "common/source_type.h"

#include <array>
#include <utility>

namespace common {

namespace {

constexpr std::array<std::pair<SourceType, std::string_view>, 4> kNames{{
    {SourceType::File, "file"},
    {SourceType::Url, "url"},
    {SourceType::Microphone, "microphone"},
    {SourceType::System, "system"},
}};

}  // namespace

std::string_view source_type_name(SourceType type) {
  for (const auto& [value, name] : kNames) {
    if (value == type) return name;
  }
  // Reached only by a value outside the table.
  return "file";
}

std::optional<SourceType> parse_source_type(std::string_view name) {
  for (const auto& [value, known] : kNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

// Written out by hand, so a name added to the table must be added here too.
std::string_view source_type_names() { return "`file`, `url`, `microphone`, `system`"; }

}  // namespace common
