#pragma once
// The folders under the data root that hold files derived from the user's media, named by media
// cache key: the decode cache and the playable previews. Both are written under temporary names
// first, so a run that ends mid-write leaves its temporary files in them.
#include <array>

namespace audio {

inline constexpr const char* kDecodeCacheFolder = "native-decodes";
inline constexpr const char* kPreviewFolder = "media-previews";

// Every folder of derived media.
constexpr std::array<const char*, 2> derived_media_folders() { return {kDecodeCacheFolder, kPreviewFolder}; }

}  // namespace audio
