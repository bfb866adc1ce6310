/*
 * Decides whether a finished take is worth transcribing, then turns its segments into one text and
 * a short preview. judge_take tests length before loudness, so a take that is both short and quiet
 * counts as too short.
 */
#include "dictation/gates.h"

#include <cmath>

#include "common/unicode.h"

namespace dictation {

namespace {

constexpr std::chrono::milliseconds kShortestTake{250};
constexpr float kSilentPeak = 0.015f;
constexpr float kSilentRms = 0.003f;
constexpr std::size_t kPreviewCharacters = 60;

bool is_silent(std::span<const float> samples) {
  if (samples.empty()) return true;
  float peak = 0.0f;
  float sum_of_squares = 0.0f;
  for (const float sample : samples) {
    if (!std::isnan(sample)) peak = std::max(peak, std::fabs(sample));
    sum_of_squares += sample * sample;
  }
  const float rms = std::sqrt(sum_of_squares / static_cast<float>(samples.size()));
  // Both limits must hold: a quiet take with a single click of 0.02 is not silent.
  return peak < kSilentPeak && rms < kSilentRms;  // false when the RMS is NaN
}

}  // namespace

TakeVerdict judge_take(std::span<const float> samples, std::uint32_t sample_rate, std::chrono::nanoseconds held) {
  // Integer division sets the sample minimum: 4000 at 16000 Hz, 11025 at 44100 Hz.
  if (held < kShortestTake || samples.size() < sample_rate / 4) return TakeVerdict::TooShort;
  return is_silent(samples) ? TakeVerdict::Silent : TakeVerdict::Keep;
}

std::string transcript_text(const std::vector<common::Segment>& segments) {
  std::string text;
  for (const auto& segment : segments) {
    const std::string_view trimmed = common::trim_unicode(segment.text);
    if (trimmed.empty()) continue;
    if (!text.empty()) text += ' ';
    text += trimmed;
  }
  return std::string(common::trim_unicode(text));
}

std::string hud_preview(const std::string& text) {
  std::size_t position = 0;
  for (std::size_t characters = 0; position < text.size(); ++characters) {
    // Checked only while bytes remain, so a text of exactly 60 characters comes back whole and one
    // of 61 is cut. Cutting at `position` never splits a character.
    if (characters == kPreviewCharacters) return text.substr(0, position) + "...";
    std::size_t length = 1;
    common::decode_utf8(text, position, length);
    position += length;
  }
  return text;
}

}  // namespace dictation
