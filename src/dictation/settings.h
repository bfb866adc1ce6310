#pragma once
// The dictation defaults as the page sends them, and the interface language of the HUD texts.
#include "common/json.h"
#include "common/result.h"
#include "dictation/state.h"

namespace dictation {

// Reads {defaultModel, transcriptionLanguage, defaultSensitivity, defaultGpuMode} (other keys
// ignored), or an array of exactly four strings in that order; the error is the reader's cause.
// Duplicate keys must already have been refused by the JSON parser.
common::Result<NativeDictationSettings> read_settings_payload(const common::Json& payload);

// The language is trimmed and lower-cased, blank becoming "auto"; the rest is stored as sent.
void set_native_dictation_settings(NativeDictationSettingsState& state, NativeDictationSettings settings);

}  // namespace dictation
