/*
 * Turns the page's JSON into dictation settings and stores them for later takes. Reading only
 * checks shape and string type; the language is normalised when the settings are stored, under the
 * mutex that readers of the state also take.
 */
#include "dictation/settings.h"

#include <array>

#include "common/json_reader.h"
#include "common/unicode.h"

namespace dictation {

namespace {

// The order is that of the array form and of the members of NativeDictationSettings.
// read_settings_payload() fills the struct by position and all four are strings, so a swapped pair
// would still compile.
constexpr std::array<const char*, 4> kPayloadKeys = {"defaultModel", "transcriptionLanguage", "defaultSensitivity",
                                                     "defaultGpuMode"};

common::Result<std::array<std::string, 4>> read_fields(const common::Json& payload) {
  std::array<std::string, 4> fields;
  if (payload.is_array()) {
    if (payload.size() != fields.size()) {
      return common::fail("invalid length " + std::to_string(payload.size()) + ", expected 4 elements in sequence");
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      MU_TRY(fields[i], common::json_reader::as_string(payload[i]));
    }
    return fields;
  }
  if (!payload.is_object()) {
    return common::fail("invalid type: " + common::describe_json_value(payload) +
                        ", expected struct NativeDictationSettings");
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    MU_TRY(fields[i], common::json_reader::string_field(payload, kPayloadKeys[i]));
  }
  return fields;
}

}  // namespace

common::Result<NativeDictationSettings> read_settings_payload(const common::Json& payload) {
  MU_TRY(auto fields, read_fields(payload));
  return NativeDictationSettings{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                                 std::move(fields[3])};
}

void set_native_dictation_settings(NativeDictationSettingsState& state, NativeDictationSettings settings) {
  // " EN " becomes "en", and a text of blanks alone becomes "auto". This runs before the lock,
  // which then covers just the assignment.
  std::string language = common::to_lower_unicode(common::trim_unicode(settings.transcription_language));
  settings.transcription_language = language.empty() ? "auto" : std::move(language);
  std::lock_guard lock(state.mutex);
  state.settings = std::move(settings);
}

}  // namespace dictation
