#pragma once
// What a decode sounds like: the loudest frequency of a stretch of samples, one channel of an
// interleaved stream.
#include <cstddef>
#include <vector>

namespace media_testing {

// The frequency (Hz, to about 1 Hz) with the most energy between 50 Hz and half the rate, over
// at most the first second after skipping the first 0.1 s.
double dominant_frequency(const std::vector<float>& samples, int sample_rate);

// Channel `index` of `channel_count` interleaved channels.
std::vector<float> channel(const std::vector<float>& interleaved, std::size_t index, std::size_t channel_count);

// The amplitude of a `hertz` sine in the same stretch dominant_frequency looks at.
double tone_amplitude(const std::vector<float>& samples, int sample_rate, double hertz);

// Root mean square level.
double rms(const std::vector<float>& samples);

}  // namespace media_testing
