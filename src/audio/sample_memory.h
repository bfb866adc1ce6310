#pragma once
// Memory for a whole file of samples (an hour of speech is 230 MB of floats). Touching that much
// fresh memory page by page costs more than the decode itself on some machines, so large buffers
// ask the kernel for huge pages: one fault per 2 MiB instead of one per 4 KiB.
#include <cstddef>
#include <memory>
#include <vector>

namespace audio {

// A float vector with room for `count` samples (none of them made yet).
std::vector<float> reserve_samples(std::size_t count);

// `bytes` of uninitialised memory.
std::unique_ptr<char[]> allocate_block(std::size_t bytes);

}  // namespace audio
