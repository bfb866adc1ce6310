#pragma once
// The recorder thread's side of a take: opening it on a press, closing and judging it on a release.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "common/result.h"
#include "dictation/microphone.h"
#include "dictation/recorder.h"

namespace dictation {

// The one open take; only the recorder thread holds it.
struct RecordingSession {
  std::chrono::steady_clock::time_point started_at;
  std::unique_ptr<InputStream> stream;
  std::shared_ptr<TakeSamples> samples;
  std::shared_ptr<std::atomic<bool>> error;
  std::uint32_t sample_rate = 0;
};

using TakeSlot = std::optional<RecordingSession>;

// Opens a take unless one is open or a transcription runs; asks for access first.
common::Status start_inner(DictationContext& context, TakeSlot& slot, const std::atomic<bool>& busy);

// Closes the open take (if any) and drops it, or writes it and hands it to the dictation task.
common::Status stop_inner(DictationContext& context, TakeSlot& slot, std::shared_ptr<std::atomic<bool>> busy);

}  // namespace dictation
