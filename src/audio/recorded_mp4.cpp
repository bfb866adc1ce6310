/*
 * Drops each top-level moof box that is not directly followed by an mdat box and copies the other
 * boxes in order. top_level_boxes first divides the input, and when it gives up the caller gets a
 * plain copy.
 */
#include "audio/recorded_mp4.h"

#include <optional>
#include <string_view>

namespace audio {

namespace {

struct Box {
  std::size_t start = 0;
  std::size_t size = 0;
  std::string_view type;
};

std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

// The top-level boxes, or nothing when a size is impossible: a box of 0 runs to the end, one of 1
// gives a 64-bit size after its type.
std::optional<std::vector<Box>> top_level_boxes(std::span<const std::uint8_t> bytes) {
  std::vector<Box> boxes;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t left = bytes.size() - at;
    if (left < 8) return std::nullopt;
    std::uint64_t size = big_endian(bytes.subspan(at, 4));
    // `left` is at least 8 here, so the replaced size cannot be mistaken for the 1 tested next.
    if (size == 0) size = left;
    if (size == 1) {
      if (left < 16) return std::nullopt;
      size = big_endian(bytes.subspan(at + 8, 8));
    }
    // A size under 8 would not cover the box's own header, and a 64-bit size of 0 would keep the
    // loop from advancing.
    if (size < 8 || size > left) return std::nullopt;
    const auto* type = reinterpret_cast<const char*>(bytes.data() + at + 4);
    boxes.push_back({at, static_cast<std::size_t>(size), std::string_view(type, 4)});
    at += static_cast<std::size_t>(size);
  }
  return boxes;
}

}  // namespace

std::vector<std::uint8_t> without_headers_lacking_data(std::span<const std::uint8_t> bytes) {
  const auto boxes = top_level_boxes(bytes);
  if (!boxes) return {bytes.begin(), bytes.end()};
  std::vector<std::uint8_t> kept;
  kept.reserve(bytes.size());
  for (std::size_t i = 0; i < boxes->size(); ++i) {
    const Box& box = (*boxes)[i];
    const bool data_follows = i + 1 < boxes->size() && (*boxes)[i + 1].type == "mdat";
    // In moof, moof, mdat the first goes and the second stays; a moof at the very end goes too.
    if (box.type == "moof" && !data_follows) continue;
    kept.insert(kept.end(), bytes.begin() + box.start, bytes.begin() + box.start + box.size);
  }
  return kept;
}

}  // namespace audio
