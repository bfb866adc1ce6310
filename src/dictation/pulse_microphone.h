#pragma once
// The microphone through the PulseAudio client library (PipeWire desktops serve the same protocol).
#include <memory>

#include "dictation/microphone.h"

namespace dictation {

// Records the server's default source in its own rate and channel count: 16-bit and float samples
// as the source delivers them, any other format converted to float by the server. A default source
// that only monitors an output counts as no input device. The stream never follows the user to
// another device: losing the device is a stream error.
std::shared_ptr<Microphone> pulse_microphone();

}  // namespace dictation
