/*
 * Opens libwhisper once and fills a table with the addresses of the whisper and ggml functions the
 * program calls; the rest of the program reaches both libraries through that table.
 */
#include "transcription/whisper_library.h"

#include "common/process.h"

namespace transcription {

namespace {

common::Result<WhisperApi> load_library() {
  MU_TRY(const auto folder, common::program_dir());
  WhisperApi api;
  // The handle stays in the same struct as the pointers looked up through it.
  MU_TRY(api.library, common::SharedLibrary::open(folder / "libwhisper.so.1"));
#define MU_WHISPER_RESOLVE(name) MU_LIBRARY_RESOLVE(api, whisper_, name)
  MU_WHISPER_FUNCTIONS(MU_WHISPER_RESOLVE)
#undef MU_WHISPER_RESOLVE
#define MU_GGML_RESOLVE(name) MU_CHECK(api.library.resolve(api.ggml.name, "ggml_" #name));
  MU_GGML_FUNCTIONS(MU_GGML_RESOLVE)
#undef MU_GGML_RESOLVE
  return api;
}

}  // namespace

common::Result<const WhisperApi*> load_whisper() { return common::load_once<load_library>(); }

const WhisperApi& whisper() { return *load_whisper().value(); }

}  // namespace transcription
