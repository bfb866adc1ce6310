#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "dictation/state.h"
#include "history/db.h"
#include "support/watched_app.h"
#include "transcription/types.h"

namespace testing_support {

// What a take's transcription needs of the program: a library, the jobs' state and the dictation
// defaults (the tiny model on the CPU).
inline void manage_take_transcription(WatchedApp& app) {
  auto connection = history::open_in_memory();
  ASSERT_TRUE(connection) << connection.error();
  app.state().manage(std::make_shared<history::HistoryDb>(std::move(*connection)));
  app.state().manage(std::make_shared<transcription::TranscriptionState>());
  auto settings = std::make_shared<dictation::NativeDictationSettingsState>();
  settings->settings = {"tiny", "en", "medium", "cpu"};
  app.state().manage(settings);
}

}  // namespace testing_support
