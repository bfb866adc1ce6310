#pragma once
// A structural check of a Parakeet model file before whisper.cpp's Parakeet engine loads it.
//
// The engine trusts the file: a truncated or damaged download can make it read past the data it
// has, size its buffers from garbage, or run a model without weights. This check walks the whole
// layout (magic, hyper-parameters, mel filters, window, durations, vocabulary, every tensor header
// and the size of its data), bounded by the file's size, reading none of the weights, so it costs
// a few hundred small reads even for a model of gigabytes.
#include <expected>
#include <filesystem>
#include <string>

namespace parakeet_helper {

// Ok when the layout is complete; otherwise what is wrong, e.g. "truncated in the vocabulary".
std::expected<void, std::string> check_model_file(const std::filesystem::path& path);

}  // namespace parakeet_helper
