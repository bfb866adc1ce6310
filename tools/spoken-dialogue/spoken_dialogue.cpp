/*
 * Speaks a fixed script in two alternating voices and joins the turns into one WAV file. Each turn
 * is cut or padded to the same slot length, so its start follows from its index alone and nothing
 * has to be measured. The first tool that fails ends the work.
 */
#include "spoken_dialogue.h"

#include <string>
#include <vector>

#include "common/scoped_temp_file.h"
#include "tool_run.h"

namespace spoken_dialogue {

namespace {

constexpr const char* kLines[kTurns] = {
    "Good morning, how was your trip to the coast last week?",
    "It was wonderful, the weather stayed sunny and the sea was calm.",
    "Did you manage to visit the old lighthouse on the hill?",
    "Yes, we climbed all the way to the top and watched the ships.",
    "That sounds lovely, I should plan a visit there next summer.",
    "You really should, and bring a warm jacket for the evenings.",
};

}  // namespace

common::Status write(const std::filesystem::path& path) {
  // The pieces go on every way out; their names keep ".wav", by which sox picks the format.
  std::vector<common::ScopedTempFile> pieces;
  pieces.reserve(2 * kTurns);
  std::vector<std::string> joined;
  // Sox first adds this much silence and then trims to the same length, so short and long speech
  // both come out right: 3.2 seconds grow to 7.7 and are cut to 4.5.
  const std::string slot_secs = std::to_string(kSlotMs / 1000.0);
  for (int turn = 0; turn < kTurns; ++turn) {
    const bool low = turn % 2 == 0;
    const std::string spoken =
        pieces.emplace_back(common::ScopedTempFile::beside(path.string() + ".spoken.wav")).path().string();
    const std::string slot =
        pieces.emplace_back(common::ScopedTempFile::beside(path.string() + ".slot.wav")).path().string();
    MU_CHECK(run_tool("/usr/bin/espeak-ng",
                      {"-v", low ? "en+m3" : "en+f4", "-p", low ? "25" : "85", "-w", spoken, kLines[turn]}));
    // Resampled to 16 kHz and padded or cut to exactly one slot.
    MU_CHECK(run_tool("/usr/bin/sox", {spoken, "-r", "16000", "-c", "1", "-b", "16", slot, "pad", "0", slot_secs,
                                       "trim", "0", slot_secs}));
    joined.push_back(slot);
  }
  // Sox takes the last name as its output and the ones before it as inputs to join.
  joined.push_back(path.string());
  return run_tool("/usr/bin/sox", joined);
}

}  // namespace spoken_dialogue
