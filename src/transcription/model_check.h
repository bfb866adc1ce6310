#pragma once
// A structural check of a whisper model file before whisper.cpp loads it.
//
// whisper.cpp trusts the file: a truncated or damaged one can make it read past the data it has,
// abort the process in an assertion, or run on weights it never loaded. This check walks the whole
// layout (magic, hyper-parameters, mel filters, vocabulary, every tensor header and the size of its
// data), bounded by the file's size, without reading the weights themselves, so it costs a few
// hundred small reads even for a model of gigabytes.
#include <filesystem>

#include "common/result.h"
#include "transcription/model_layout.h"

namespace transcription {

// Ok when the file holds a complete model whisper.cpp can load; otherwise what is wrong with it,
// e.g. "truncated in the vocabulary".
common::Result<WhisperHparams> check_model_file(const std::filesystem::path& path);

}  // namespace transcription
