#include "audio/sample_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace audio {

namespace {

constexpr std::uintptr_t kHugePage = 2u << 20;

// Advises huge pages for the whole 2 MiB pages inside [begin, begin + bytes). Only a hint: when
// the kernel declines, the memory works as before.
void advise_huge_pages(void* begin, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

std::vector<float> reserve_samples(std::size_t count) {
  std::vector<float> samples;
  samples.reserve(count);
  if (count > 0) advise_huge_pages(samples.data(), count * sizeof(float));
  return samples;
}

std::unique_ptr<char[]> allocate_block(std::size_t bytes) {
  auto block = std::make_unique_for_overwrite<char[]>(bytes);
  advise_huge_pages(block.get(), bytes);
  return block;
}

}  // namespace audio
