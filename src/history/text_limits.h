#pragma once
// How long the texts that the page stores or searches with may be. These commands run on the event
// loop, and a stored name comes back in every listing: a text of megabytes would hold up the window
// at each one. Lengths are counted in characters (Unicode code points).
#include <cstddef>
#include <string_view>

#include "common/result.h"

namespace history {

inline constexpr std::size_t kMaxNameCharacters = 4096;  // transcript and speaker names
inline constexpr std::size_t kMaxSearchCharacters = 4096;
// A real segment holds a sentence or a few; an edit may join several.
inline constexpr std::size_t kMaxSegmentTextCharacters = 100'000;

// "{what} is too long (at most {limit} characters)" when `text` has more than `limit` characters.
common::Status check_length(std::string_view text, std::size_t limit, std::string_view what);

}  // namespace history
