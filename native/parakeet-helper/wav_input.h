#pragma once
// Reads the helper's input: a 16-bit PCM WAV file of one channel at 16,000 samples per second, as
// the core writes it. Chunks other than "fmt " and "data" are skipped.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace parakeet_helper {

// The samples scaled to full scale 1.0. The error names the file's problem ("read audio: ...").
std::expected<std::vector<float>, std::string> read_wav_samples(const std::filesystem::path& path);

}  // namespace parakeet_helper
