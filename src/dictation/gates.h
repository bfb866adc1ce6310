#pragma once
// What happens to a finished take, and how its transcript becomes clipboard text and a preview.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/segment.h"

namespace dictation {

enum class TakeVerdict { TooShort, Silent, Keep };

// Under 250 ms held or fewer than a quarter second of samples: too short. Peak below 0.015 and
// RMS below 0.003 (NaN samples skipped by the peak, but making the RMS NaN, so never silent): silent.
TakeVerdict judge_take(std::span<const float> samples, std::uint32_t sample_rate, std::chrono::nanoseconds held);

// The segments' trimmed texts, empty ones left out, joined by single spaces.
std::string transcript_text(const std::vector<common::Segment>& segments);

// The text itself, or its first 60 characters followed by "..." when it is longer.
std::string hud_preview(const std::string& text);

}  // namespace dictation
