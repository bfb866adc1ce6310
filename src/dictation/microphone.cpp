/*
 * Converts captured buffers of three sample formats to mono floats and appends them to a take
 * under its mutex; also probes whether the default input opens.
 */
#include "dictation/microphone.h"

#include <algorithm>

namespace dictation {

namespace {

// One pass over the buffer with one reservation: this runs on the real-time capture thread.
template <class Sample, class Convert>
void push_frames(const Sample* data, std::size_t count, std::uint32_t channels, TakeSamples& take, Convert convert) {
  // A width of 0 would divide by zero and keep the loop below from advancing.
  const std::size_t width = channels == 0 ? 1 : channels;
  std::lock_guard lock(take.mutex);
  // Growing by doubling: reserving the exact size would copy the whole take on every buffer.
  const std::size_t needed = take.samples.size() + (count + width - 1) / width;
  if (needed > take.samples.capacity()) take.samples.reserve(std::max(needed, 2 * take.samples.capacity()));
  for (std::size_t start = 0; start < count; start += width) {
    const std::size_t end = std::min(count, start + width);
    float sum = 0.0f;
    for (std::size_t i = start; i < end; ++i) sum += convert(data[i]);
    // Divides by the samples actually present: 5 samples in 2 channels give 3 frames, the last
    // averaged over one.
    take.samples.push_back(sum / static_cast<float>(end - start));
  }
}

}  // namespace

void push_f32(const float* data, std::size_t count, std::uint32_t channels, TakeSamples& take) {
  push_frames(data, count, channels, take, [](float sample) { return sample; });
}

void push_i16(const std::int16_t* data, std::size_t count, std::uint32_t channels, TakeSamples& take) {
  push_frames(data, count, channels, take, [](std::int16_t sample) { return static_cast<float>(sample) / 32767.0f; });
}

void push_u16(const std::uint16_t* data, std::size_t count, std::uint32_t channels, TakeSamples& take) {
  // Unsigned samples are centred: 0 becomes -1 and 65535 becomes 1.
  push_frames(data, count, channels, take,
              [](std::uint16_t sample) { return static_cast<float>(sample) / 65535.0f * 2.0f - 1.0f; });
}

bool microphone_available(Microphone& microphone) {
  CaptureCallbacks callbacks{std::make_shared<TakeSamples>(), [](const std::string&) {}};
  // The opened stream is a temporary, destroyed as this statement ends, so the probe does not keep
  // the device; its samples are dropped with the callbacks.
  return microphone.open_default_input(std::move(callbacks)).has_value();
}

}  // namespace dictation
