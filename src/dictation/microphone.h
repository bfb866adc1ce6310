#pragma once
// The microphone as dictation sees it: an access query and the default input as a live stream
// that appends mono float samples to a take.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"

namespace dictation {

enum class MicrophoneAccess { Authorized, JustGranted, Denied };

// The samples of one take: mono, at the stream's rate. The capture thread appends, the recorder copies.
struct TakeSamples {
  std::mutex mutex;
  std::vector<float> samples;
};

// The data-callback bodies, one per delivered sample format: each frame of `channels` interleaved
// samples becomes its mean (a short last frame is averaged over what it holds).
void push_f32(const float* data, std::size_t count, std::uint32_t channels, TakeSamples& take);
void push_i16(const std::int16_t* data, std::size_t count, std::uint32_t channels, TakeSamples& take);
void push_u16(const std::uint16_t* data, std::size_t count, std::uint32_t channels, TakeSamples& take);

// A running capture; destroying it stops the capture and releases the device, after which no
// callback runs any more.
class InputStream {
 public:
  virtual ~InputStream() = default;
};

struct CaptureCallbacks {
  std::shared_ptr<TakeSamples> samples;
  // A stream error (the device went away, for example), on the capture's own thread.
  std::function<void(const std::string& error)> on_error;
};

struct OpenedInput {
  std::unique_ptr<InputStream> stream;
  std::uint32_t sample_rate = 0;
};

class Microphone {
 public:
  virtual ~Microphone() = default;
  // Blocks while a system prompt is open, where the platform has one.
  virtual common::Result<MicrophoneAccess> request_access() = 0;
  // Opens the default input device and starts capturing into `callbacks.samples`. Errors:
  // "No default input device", "default input config: ...", "build input stream: ...",
  // "start input stream: ...".
  virtual common::Result<OpenedInput> open_default_input(CaptureCallbacks callbacks) = 0;
};

// The managed handle of the microphone (managed state is looked up by type).
struct MicrophoneHandle {
  std::shared_ptr<Microphone> microphone;
};

// True when a real input device can be opened: Linux has no per-program microphone grant, so the
// page's permission request asks whether recording would work.
bool microphone_available(Microphone& microphone);

}  // namespace dictation
