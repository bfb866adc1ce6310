#pragma once
// whisper.cpp and ggml, loaded from the program's folder before the first model opens rather than
// at the program's start. ggml's functions are looked up through libwhisper, which loads it.
#include <whisper.h>

#include "common/result.h"
#include "common/shared_library.h"
#include <ggml-backend.h>

namespace transcription {

// The whisper.cpp functions the program calls (whisper_<name>).
#define MU_WHISPER_FUNCTIONS(X) \
  X(context_default_params)     \
  X(free)                       \
  X(full)                       \
  X(full_default_params)        \
  X(full_get_segment_t0)        \
  X(full_get_segment_t1)        \
  X(full_get_segment_text)      \
  X(full_get_token_data)        \
  X(full_get_token_text)        \
  X(full_lang_id)               \
  X(full_n_segments)            \
  X(full_n_tokens)              \
  X(init_from_file_with_params) \
  X(lang_str)                   \
  X(log_set)                    \
  X(token_eot)

// The ggml functions the program calls (ggml_<name>).
#define MU_GGML_FUNCTIONS(X) \
  X(backend_dev_count)       \
  X(backend_dev_description) \
  X(backend_dev_get)         \
  X(backend_dev_name)        \
  X(backend_dev_type)        \
  X(blck_size)               \
  X(log_set)                 \
  X(row_size)                \
  X(type_size)

struct WhisperApi {
  common::SharedLibrary library;
#define MU_WHISPER_FIELD(name) MU_LIBRARY_FUNCTION(whisper_, name)
  MU_WHISPER_FUNCTIONS(MU_WHISPER_FIELD)
#undef MU_WHISPER_FIELD
  struct Ggml {
#define MU_GGML_FIELD(name) MU_LIBRARY_FUNCTION(ggml_, name)
    MU_GGML_FUNCTIONS(MU_GGML_FIELD)
#undef MU_GGML_FIELD
  } ggml;
};

// libwhisper.so.1 from the program's folder (common::program_dir()), loaded on the first call (from
// any thread); later calls give the same table, or the same error.
common::Result<const WhisperApi*> load_whisper();

// The table, for code that runs only after load_whisper() succeeded (every opened model did).
const WhisperApi& whisper();

}  // namespace transcription
