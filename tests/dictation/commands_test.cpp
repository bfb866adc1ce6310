/*
 * Calls the dictation commands by name with JSON arguments and checks the answers, the stored
 * settings, the shortcut registrations and the events that follow. The fixture puts its settings,
 * shortcut and fake shortcut service into the app's state before each test and keeps pointers to
 * them, so the commands and the checks work on the same objects. The fake service logs its
 * register and unregister calls. take_calls() returns that log and empties it, so each check sees
 * only the calls made since the one before.
 */
#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "dictation/fake_shortcuts.h"
#include "dictation/settings.h"
#include "dictation/shortcut.h"
#include "dictation/state.h"
#include "support/fake_app.h"

namespace {

using dictation::NativeDictationSettings;
using testing_support::FakeApp;
using testing_support::FakeShortcuts;

class DictationCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app.state().manage(settings);
    app.state().manage(shortcut);
    // The handle wraps the fake service, so the commands register their shortcuts with it and not
    // with the desktop.
    app.state().manage(std::make_shared<dictation::ShortcutServiceHandle>(dictation::ShortcutServiceHandle{service}));
  }

  NativeDictationSettings stored() {
    // The lock is held until the returned copy is complete, so the four fields belong to the same
    // update.
    std::lock_guard lock(settings->mutex);
    return settings->settings;
  }

  FakeApp app;
  std::shared_ptr<dictation::NativeDictationSettingsState> settings =
      std::make_shared<dictation::NativeDictationSettingsState>();
  std::shared_ptr<dictation::NativeDictationShortcut> shortcut = std::make_shared<dictation::NativeDictationShortcut>();
  std::shared_ptr<FakeShortcuts> service = std::make_shared<FakeShortcuts>();
};

TEST_F(DictationCommands, SettingsAreStoredWithOnlyTheLanguageNormalised) {
  // Only the language changes: "  DE " is trimmed and lowered to "de", and a blank one becomes
  // "auto", while " small" and " Low " keep their spaces and case. The accented letter shows that
  // lowering reaches beyond ASCII. Settings may also come as an array in field order, and an
  // unknown key such as extra is ignored.
  const struct {
    const char* args;
    NativeDictationSettings expected;
  } cases[] = {
      {R"({"settings":{"defaultModel":"tiny","transcriptionLanguage":"  DE ","defaultSensitivity":"high",
           "defaultGpuMode":"cpu"}})",
       {"tiny", "de", "high", "cpu"}},
      {R"({"settings":{"defaultModel":" small","transcriptionLanguage":"AUTO","defaultSensitivity":" Low ",
           "defaultGpuMode":""}})",
       {" small", "auto", " Low ", ""}},
      {R"({"settings":{"defaultModel":"base","transcriptionLanguage":" \t","defaultSensitivity":"medium",
           "defaultGpuMode":"metal","extra":[1,2]}})",
       {"base", "auto", "medium", "metal"}},
      {R"({"settings":{"defaultModel":"m","transcriptionLanguage":"\u00c9S","defaultSensitivity":"s",
           "defaultGpuMode":"g"}})",
       {"m", "\u00e9s", "s", "g"}},
      {R"({"settings":["large","FR","low","cpu"]})", {"large", "fr", "low", "cpu"}},
  };
  for (const auto& c : cases) {
    auto answer = app.invoke("set_native_dictation_settings", c.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(stored(), c.expected) << c.args;
  }
}

TEST_F(DictationCommands, IllFormedSettingsAreRefusedAndTheStoredOnesStay) {
  const NativeDictationSettings before{"tiny", "de", "high", "cpu"};
  // Stored directly instead of through the command, so that a known value is in place before the
  // first refusal.
  dictation::set_native_dictation_settings(*settings, before);
  // The cause is only a part of the message. The prefix with the argument and command names is the
  // same for all cases and is checked separately.
  const struct {
    const char* args;
    const char* cause;
  } cases[] = {
      {R"({"settings":{"defaultModel":"a","transcriptionLanguage":"b","defaultSensitivity":"c"}})",
       "missing field `defaultGpuMode`"},
      {R"({"settings":{"defaultModel":1,"transcriptionLanguage":"b","defaultSensitivity":"c","defaultGpuMode":"d"}})",
       "expected a string"},
      {R"({"settings":["a","b","c"]})", "expected 4 elements"},
      {R"({"settings":["a","b","c",4]})", "expected a string"},
      {R"({"settings":"small"})", "expected struct NativeDictationSettings"},
      {R"({})", "missing required key settings"},
  };
  for (const auto& c : cases) {
    auto answer = app.invoke("set_native_dictation_settings", c.args);
    ASSERT_FALSE(answer) << c.args;
    EXPECT_TRUE(answer.error().starts_with("invalid args `settings` for command `set_native_dictation_settings`: "))
        << answer.error();
    EXPECT_NE(answer.error().find(c.cause), std::string::npos) << answer.error();
    // A refusal must come before anything is stored. In ["a","b","c",4] three good fields precede
    // the bad one, and none of them may get through.
    EXPECT_EQ(stored(), before) << c.args;
  }
}

// The steps build on each other: each one starts from the shortcut that the step before left
// registered, so their order matters.
TEST_F(DictationCommands, ShortcutChangesFollowTheRegistrationRules) {
  // Nothing registered yet, and the first try fails: nothing stays registered.
  service->refuse("Control+Alt+X");
  auto refused = app.invoke("set_dictation_shortcut", R"({"shortcut":"Control+Alt+X"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "taken: Control+Alt+X");
  // There is no unregister call in the log, because nothing was registered before.
  EXPECT_EQ(service->take_calls(), (std::vector<std::string>{"register Control+Alt+X"}));
  EXPECT_FALSE(shortcut->accelerator);

  // The text is trimmed before it is registered and stored, so both the log and the accelerator
  // show "Control+V".
  ASSERT_TRUE(app.invoke("set_dictation_shortcut", R"({"shortcut":"  Control+V\t"})"));
  EXPECT_EQ(shortcut->accelerator, "Control+V");
  EXPECT_EQ(service->take_calls(), (std::vector<std::string>{"register Control+V"}));

  // The same text again calls nothing.
  ASSERT_TRUE(app.invoke("set_dictation_shortcut", R"({"shortcut":"Control+V"})"));
  EXPECT_TRUE(service->take_calls().empty());

  // Blank: refused, the current one stays registered.
  for (const char* blank : {R"({"shortcut":""})", R"({"shortcut":" \u3000 "})"}) {
    auto answer = app.invoke("set_dictation_shortcut", blank);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Shortcut cannot be empty");
  }
  EXPECT_TRUE(service->take_calls().empty());
  EXPECT_EQ(service->registered(), (std::set<std::string>{"Control+V"}));

  // A refused change brings the previous one back.
  refused = app.invoke("set_dictation_shortcut", R"({"shortcut":"Control+Alt+X"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "taken: Control+Alt+X");
  // The old shortcut is released before the new one is tried, so after a failure it has to be
  // registered again. The order of the three calls is part of the check.
  EXPECT_EQ(service->take_calls(),
            (std::vector<std::string>{"unregister Control+V", "register Control+Alt+X", "register Control+V"}));
  EXPECT_EQ(shortcut->accelerator, "Control+V");

  // Letter case makes another text.
  ASSERT_TRUE(app.invoke("set_dictation_shortcut", R"({"shortcut":"control+v"})"));
  EXPECT_EQ(service->take_calls(), (std::vector<std::string>{"unregister Control+V", "register control+v"}));
  EXPECT_EQ(shortcut->accelerator, "control+v");

  // A NUL byte would cut the text short to another key for the grab.
  for (const char* cut : {R"({"shortcut":"a\u0000b"})", R"({"shortcut":"Control+V\u0000junk"})"}) {
    auto answer = app.invoke("set_dictation_shortcut", cut);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "shortcut contains a NUL byte");
  }
  // The texts are refused before the service is called, so "control+v" stays registered.
  EXPECT_TRUE(service->take_calls().empty());

  auto ill_typed = app.invoke("set_dictation_shortcut", R"({"shortcut":5})");
  ASSERT_FALSE(ill_typed);
  // A value of the wrong type is refused while the arguments are read, so the error names the
  // argument and none of the shortcut rules apply.
  EXPECT_TRUE(ill_typed.error().starts_with("invalid args `shortcut`")) << ill_typed.error();
}

TEST_F(DictationCommands, TheShortcutHandlerSendsPressedAndReleasedWithoutARecorder) {
  // Setting the shortcut through the command also attaches the handler that press() sets off
  // below.
  ASSERT_TRUE(app.invoke("set_dictation_shortcut", R"({"shortcut":"Control+Alt+V"})"));
  service->press("Control+Alt+V", dictation::ShortcutState::Pressed);
  service->press("Control+Alt+V", dictation::ShortcutState::Released);
  const auto events = app.events_named("dictation:shortcut");
  // Stops the test if an event is missing, since the lines below index both.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(common::dump_compact(events[0].payload), R"({"state":"Pressed"})");
  EXPECT_EQ(common::dump_compact(events[1].payload), R"({"state":"Released"})");
}

TEST(DictationPermission, AnswersFalseWithoutAMicrophone) {
  // This app has none of the fixture's state, so the command has to answer without settings or a
  // shortcut.
  FakeApp app;
  auto answer = app.invoke("request_microphone_permission");
  ASSERT_TRUE(answer) << answer.error();
  // A missing microphone counts as a normal answer of false and not as a failed command.
  EXPECT_EQ(*answer, false);
}

}  // namespace
