/*
 * Measures test tones in float samples with a single-frequency energy sum that both the frequency
 * search and the amplitude measurement build on. Those two look at the same window, at most one
 * second long after the first tenth of a second, while the other helpers take all the samples they
 * are given.
 */
#include "media_support/signal_checks.h"

#include <algorithm>
#include <cmath>

namespace media_testing {

namespace {

// Energy of one frequency (Goertzel).
double energy_at(const std::vector<float>& samples, std::size_t begin, std::size_t end, double hertz, int rate) {
  const double coefficient = 2.0 * std::cos(2.0 * M_PI * hertz / rate);
  double previous = 0, before_previous = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const double current = samples[i] + coefficient * previous - before_previous;
    before_previous = previous;
    previous = current;
  }
  return previous * previous + before_previous * before_previous - coefficient * previous * before_previous;
}

}  // namespace

double dominant_frequency(const std::vector<float>& samples, int sample_rate) {
  // At 48000 Hz the window is samples 4800 to 52800. A shorter input shrinks it, down to an empty
  // window when there is less than 0.1 s.
  const std::size_t begin = std::min(samples.size(), static_cast<std::size_t>(sample_rate / 10));
  const std::size_t end = std::min(samples.size(), begin + static_cast<std::size_t>(sample_rate));
  double best = 0, best_energy = -1;
  auto scan = [&](double from, double to, double step) {
    for (double hertz = from; hertz <= to; hertz += step) {
      const double energy = energy_at(samples, begin, end, hertz, sample_rate);
      // The strict comparison keeps the lowest frequency on a tie. Silence or an empty window has
      // energy 0 everywhere, so the result is then 50.
      if (energy > best_energy) best_energy = energy, best = hertz;
    }
  };
  scan(50, sample_rate / 2.0 - 10, 10);
  const double coarse = best;
  // best_energy carries over, so the fine pass moves away from the coarse result only for more
  // energy. A coarse 440 is refined over 430 to 450 in steps of 1.
  scan(std::max(50.0, coarse - 10), coarse + 10, 1);
  return best;
}

double tone_amplitude(const std::vector<float>& samples, int sample_rate, double hertz) {
  const std::size_t begin = std::min(samples.size(), static_cast<std::size_t>(sample_rate / 10));
  const std::size_t end = std::min(samples.size(), begin + static_cast<std::size_t>(sample_rate));
  if (end == begin) return 0;
  // A sine of amplitude A over N samples has an energy near (A * N / 2) squared. With A = 0.5 and
  // N = 48000 the root is 12000, and 2 * 12000 / 48000 gives 0.5 back. The clamp keeps a slightly
  // negative rounding result from turning into NaN.
  return 2.0 * std::sqrt(std::max(0.0, energy_at(samples, begin, end, hertz, sample_rate))) /
         static_cast<double>(end - begin);
}

std::vector<float> channel(const std::vector<float>& interleaved, std::size_t index, std::size_t channel_count) {
  std::vector<float> one;
  for (std::size_t i = index; i < interleaved.size(); i += channel_count) one.push_back(interleaved[i]);
  return one;
}

double rms(const std::vector<float>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / samples.size());
}

}  // namespace media_testing
