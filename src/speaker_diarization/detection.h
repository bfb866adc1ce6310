#pragma once
// Speaker detection for a transcription job: the job's audio as a 16 kHz mono WAV file and a
// request file in the "speaker-diarization" folder of the data root, the speaker helper run on
// them (its "cache" subfolder holds the helper's model), and its answer checked.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"
#include "common/result.h"
#include "common/segment.h"
#include "lib/app.h"
#include "speaker_diarization/types.h"

namespace speaker_diarization {

// Blocks until the helper has exited: call it from a thread of its own, never the event loop.
// No segments: the empty result at once, with no file made and no helper run. The two files are
// removed whatever happens; the cache folder stays. Setting `cancel` ends a running decode or
// helper program, and the detection fails with "cancelled".
common::Result<DiarizationResult> detect_speakers(lib::App& app, const std::string& media_path,
                                                  const std::vector<common::Segment>& segments,
                                                  std::optional<std::uint8_t> expected_speakers,
                                                  const common::CancelFlag& cancel = {});

// Runs the shipped speaker helper on the two paths (and the count, as given, when there is one)
// and answers its exit status and output; `cancel` ends it (common::run_process).
common::Result<common::ProcessOutput> run_helper(const std::string& request_path, const std::string& cache_path,
                                                 std::optional<std::uint8_t> expected_speakers,
                                                 const common::CancelFlag& cancel = {});

}  // namespace speaker_diarization
