#pragma once
// Repairs the fragmented MP4 that WebKit's media recorder writes before it is remuxed.
#include <cstdint>
#include <span>
#include <vector>

namespace audio {

// `bytes` without the fragment headers ("moof" boxes) that no media data ("mdat" box) follows.
// The recorder writes a fragment's header a second time in front of the header that its data
// follows (always for the last fragment); a stream copy would take the first copy for a fragment of
// its own and read its samples from the boxes after it. Bytes whose top-level boxes cannot be
// walked to the end are returned unchanged.
std::vector<std::uint8_t> without_headers_lacking_data(std::span<const std::uint8_t> bytes);

}  // namespace audio
