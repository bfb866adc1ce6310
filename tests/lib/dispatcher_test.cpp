/*
 * Runs commands through the dispatcher and checks the exact error texts, and on which thread and
 * at what moment an answer comes. The fixture tests register small commands in a table of their
 * own, while the CommandTable tests go through FakeApp::invoke to reach the application's
 * commands. call_on sends a name with JSON text and pumps the fake app until the callback has
 * stored an outcome. Tests that care about timing call lib::dispatch_command themselves, look at
 * the state before pumping, and only then let the event loop deliver the remaining answers.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "dictation/state.h"
#include "support/fake_app.h"
#include "updates/updates.h"

namespace {

using common::Json;
using testing_support::FakeApp;

// Every argument kind, read in a fixed order, echoed back.
common::Result<Json> echo_all_kinds(lib::Call& call) {
  // The order of these reads decides which error a call with several bad arguments gets. For
  // {"text":5,"number":"x"} the answer names `text`, because the failed read returns before
  // `number` is looked at.
  MU_TRY(std::string text, call.args.string("text"));
  MU_TRY(std::int64_t number, call.args.integer("number"));
  MU_TRY(bool flag, call.args.boolean("flag"));
  MU_TRY(auto maybe_text, call.args.optional_string("maybeText"));
  MU_TRY(auto maybe_flag, call.args.optional_boolean("maybeFlag"));
  MU_TRY(auto maybe_number, call.args.optional_integer("maybeNumber"));
  // The accepted range is 0 to 255. 256 and -1 are errors rather than absent values, and 0 counts
  // as present.
  MU_TRY(auto maybe_byte, call.args.optional_u8("maybeByte"));
  Json answer = Json::object();
  answer["text"] = text;
  answer["number"] = number;
  answer["flag"] = flag;
  // The choice is made on whether the optional holds a value, not on the value itself, so false
  // and 0 are echoed as they are and only an absent argument becomes null.
  answer["maybeText"] = maybe_text ? Json(*maybe_text) : Json(nullptr);
  answer["maybeFlag"] = maybe_flag ? Json(*maybe_flag) : Json(nullptr);
  answer["maybeNumber"] = maybe_number ? Json(*maybe_number) : Json(nullptr);
  answer["maybeByte"] = maybe_byte ? Json(*maybe_byte) : Json(nullptr);
  return answer;
}

// The count is taken from the decoded bytes, so [0,255,7] answers 3. One bad element makes the
// decoding fail and the size is never reached.
common::Result<Json> count_bytes(lib::Call& call) {
  MU_TRY(auto bytes, call.args.byte_array("bytes"));
  return bytes.size();
}

// Stays empty until the callback has run, which lets call_on tell "no answer yet" from an answer
// that is an error.
struct Answer {
  std::optional<common::Result<Json>> outcome;
};

// Dispatches on a private table and waits for the answer.
common::Result<Json> call_on(FakeApp& app, const lib::CommandTable& table, const std::string& name,
                             const std::string& args) {
  // The callback owns a share of the holder, so an answer that comes after the pumping has given
  // up still writes to live memory.
  auto answer = std::make_shared<Answer>();
  lib::handle_invocation(app, table, {name, Json::parse(args), "main"},
                         [answer](common::Result<Json> outcome) { answer->outcome = std::move(outcome); });
  // The same wait serves both modes: a Sync answer is there before the first pump, an Async one
  // needs the event loop to run.
  EXPECT_TRUE(app.pump_until([&] { return answer->outcome.has_value(); }));
  // A missing answer becomes an ordinary error, so the calling test fails on its own comparison
  // instead of reading an empty optional.
  return answer->outcome.value_or(common::fail("no answer"));
}

// The same body is registered as Sync and as Async, so a difference between the two names can only
// come from the mode. GoogleTest builds a new fixture for each test, so a command that one test
// adds is unknown to the others.
class Dispatcher : public ::testing::Test {
 protected:
  Dispatcher() {
    table.add("echo", lib::Mode::Sync, echo_all_kinds);
    table.add("echo_async", lib::Mode::Async, echo_all_kinds);
    table.add("count_bytes", lib::Mode::Sync, count_bytes);
  }
  FakeApp app;
  lib::CommandTable table;
};

// Empty text, false and 0 must survive as values, while a null maybeText and a missing maybeFlag
// both come back as null. The two numbers are the limits of a signed 64-bit integer and would
// change if they passed through a double. The unread key `extra` is ignored. Comparing text also
// fixes the key order, which follows the assignments in echo_all_kinds and not the input, where
// maybeByte precedes maybeNumber.
TEST_F(Dispatcher, DecodesEveryArgumentKindAndTreatsNullAsAbsent) {
  const auto answer = call_on(app, table, "echo",
                              R"({"text":"","number":-9223372036854775808,"flag":false,"maybeText":null,)"
                              R"("maybeByte":0,"maybeNumber":9223372036854775807,"extra":[1]})");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(common::dump_compact(*answer),
            R"({"text":"","number":-9223372036854775808,"flag":false,"maybeText":null,"maybeFlag":null,)"
            R"("maybeNumber":9223372036854775807,"maybeByte":0})");
}

TEST_F(Dispatcher, RejectsTheFirstBadArgumentWithTheExactText) {
  struct Case {
    const char* args;
    const char* error;
  };
  // A wrong kind reads "invalid type" and a right kind out of range reads "invalid value". 1.0 is
  // refused like 1.5, since a number written with a fraction is not turned into an integer.
  // 9223372036854775808 is one more than the largest i64. A required argument refuses null, unlike
  // the optional ones.
  const Case cases[] = {
      {R"({})", "invalid args `text` for command `echo`: command echo missing required key text"},
      {R"({"text":null,"number":1,"flag":true})",
       "invalid args `text` for command `echo`: invalid type: null, expected a string"},
      {R"({"text":5,"number":"x"})",
       "invalid args `text` for command `echo`: invalid type: integer `5`, expected a string"},
      {R"({"text":"a","number":1.5,"flag":true})",
       "invalid args `number` for command `echo`: invalid type: floating point `1.5`, expected i64"},
      {R"({"text":"a","number":1.0,"flag":true})",
       "invalid args `number` for command `echo`: invalid type: floating point `1.0`, expected i64"},
      {R"({"text":"a","number":9223372036854775808,"flag":true})",
       "invalid args `number` for command `echo`: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"text":"a","number":1,"flag":"true"})",
       "invalid args `flag` for command `echo`: invalid type: string \"true\", expected a boolean"},
      {R"({"text":"a","number":1,"flag":true,"maybeByte":256})",
       "invalid args `maybeByte` for command `echo`: invalid value: integer `256`, expected u8"},
      {R"({"text":"a","number":1,"flag":true,"maybeByte":-1})",
       "invalid args `maybeByte` for command `echo`: invalid value: integer `-1`, expected u8"},
      {R"({"text":"a","number":1,"flag":true,"maybeNumber":"2"})",
       "invalid args `maybeNumber` for command `echo`: invalid type: string \"2\", expected i64"},
      {R"([1])", "invalid args `text` for command `echo`: invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    const auto answer = call_on(app, table, "echo", c.args);
    ASSERT_FALSE(answer) << c.args;
    EXPECT_EQ(answer.error(), c.error) << c.args;
  }
}

TEST_F(Dispatcher, ByteArraysRefuseAnythingButBytes) {
  EXPECT_EQ(*call_on(app, table, "count_bytes", R"({"bytes":[]})"), 0);
  EXPECT_EQ(*call_on(app, table, "count_bytes", R"({"bytes":[0,255,7]})"), 3);
  // Covers a value above the range, one below it, a fraction, and text in place of an array. In
  // [1,256] the good first element does not save the call.
  const char* bad[] = {R"({"bytes":[1,256]})", R"({"bytes":[-1]})", R"({"bytes":[1.5]})", R"({"bytes":"abc"})"};
  for (const char* args : bad) {
    const auto answer = call_on(app, table, "count_bytes", args);
    ASSERT_FALSE(answer) << args;
    // Only the start is compared, because the rest of the text depends on which element rule was
    // broken.
    EXPECT_TRUE(answer.error().starts_with("invalid args `bytes` for command `count_bytes`: ")) << answer.error();
  }
}

TEST_F(Dispatcher, AnUnknownNameIsNotFoundExactlyAsSent) {
  // Names must match to the letter: another case, a trailing space or a mere prefix of `echo`
  // finds nothing. The empty name is quoted too, which leaves two spaces in "Command  not found".
  for (const std::string name : {"Echo", "echo ", "ech", "", "plugin:event|listen"}) {
    const auto answer = call_on(app, table, name, "{}");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Command " + name + " not found");
  }
}

TEST_F(Dispatcher, AnUnknownHugeNameIsQuotedByItsStartOnly) {
  // The name is 1,048,576 characters long. The error keeps the first 200 and an ellipsis, so its
  // size does not grow with what was sent.
  const auto answer = call_on(app, table, std::string(1 << 20, 'n'), "{}");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Command " + std::string(200, 'n') + "\u2026 not found");
}

TEST_F(Dispatcher, AsyncCommandsDecodeAndAnswerFromTheirTaskOnTheEventLoop) {
  // This thread also pumps the event loop below, so comparing ids shows that the answer is
  // delivered on the loop and not on the task's thread.
  const auto main_thread = std::this_thread::get_id();
  std::optional<std::thread::id> answered_on;
  std::optional<common::Result<Json>> outcome;
  // The arguments lack `number`, so the body fails while decoding. Even that early failure has to
  // travel through the task and the loop.
  const bool handled =
      lib::dispatch_command(app, table, {"echo_async", Json{{"text", "t"}}, "main"}, [&](common::Result<Json> result) {
        answered_on = std::this_thread::get_id();
        outcome = std::move(result);
      });
  // True is returned while the outcome is still empty, so it does not mean that the answer has
  // been delivered.
  EXPECT_TRUE(handled);
  EXPECT_FALSE(outcome.has_value());  // not answered before dispatch returns
  ASSERT_TRUE(app.pump_until([&] { return outcome.has_value(); }));
  EXPECT_EQ(answered_on, main_thread);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error(),
            "invalid args `number` for command `echo_async`: command echo_async missing required key number");
}

TEST_F(Dispatcher, ABodyThatThrowsIsAnsweredWithAnErrorOnce) {
  int answers = 0;
  // The text of the exception is placed behind the command name. No pumping follows, because a
  // Sync command answers before dispatch_command returns.
  table.add("throws", lib::Mode::Sync, [](lib::Call&) -> common::Result<Json> { throw std::runtime_error("boom"); });
  lib::dispatch_command(app, table, {"throws", Json::object(), "main"}, [&](common::Result<Json> result) {
    ++answers;
    EXPECT_EQ(result.error(), "internal error in throws: boom");
  });
  EXPECT_EQ(answers, 1);
}

// The first step runs on the calling thread before dispatch returns, the task after it on a thread
// of its own; a failed first step answers at once and starts no task.
TEST_F(Dispatcher, ACommandInTwoStepsTakesItsFirstBeforeDispatchReturns) {
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> first_steps;  // written on this thread only
  // Atomic because the tasks of two calls may run at the same time on different threads.
  std::atomic<int> tasks{0};
  table.add_in_two_steps("claim", [&](lib::Call& call) -> common::Result<lib::Task> {
    MU_TRY(std::string name, call.args.string("name"));
    first_steps.push_back(name + (std::this_thread::get_id() == main_thread ? " on the caller" : " elsewhere"));
    // The name is captured by value because the first step has returned by the time the task runs.
    // The counter can be a reference, since the test waits for the answers before it ends.
    return lib::Task([&tasks, main_thread, name]() -> common::Result<Json> {
      ++tasks;
      // Running on the wrong thread is reported as an error text, which then shows up in the
      // sorted answers at the end.
      if (std::this_thread::get_id() == main_thread) return common::fail("task on the caller");
      if (name == "throws") throw std::runtime_error("boom");
      return Json(name);
    });
  });
  std::vector<common::Result<Json>> outcomes;
  const auto dispatch = [&](const char* args) {
    lib::dispatch_command(app, table, {"claim", Json::parse(args), "main"},
                          [&](common::Result<Json> result) { outcomes.push_back(std::move(result)); });
  };
  dispatch(R"({"name":"a"})");
  EXPECT_EQ(first_steps, std::vector<std::string>{"a on the caller"});
  dispatch("{}");
  // The call for "a" was dispatched earlier but its answer waits for the event loop, so the one
  // outcome so far belongs to the call without a name.
  ASSERT_EQ(outcomes.size(), 1u) << "a failed first step answers at once";
  EXPECT_EQ(outcomes[0].error(), "invalid args `name` for command `claim`: command claim missing required key name");
  dispatch(R"({"name":"throws"})");
  EXPECT_EQ(first_steps, (std::vector<std::string>{"a on the caller", "throws on the caller"}));

  ASSERT_TRUE(app.pump_until([&] { return outcomes.size() == 3; }));
  std::vector<std::string> answers;
  // Starts at 1 because outcome 0 is the failed first step checked above.
  for (std::size_t i = 1; i < outcomes.size(); ++i) {
    answers.push_back(outcomes[i] ? outcomes[i]->get<std::string>() : outcomes[i].error());
  }
  // The two tasks may finish in either order, so the answers are sorted before they are compared.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"a", "internal error in claim: boom"}));
  // Three calls but two tasks: the one without a name never got past its first step.
  EXPECT_EQ(tasks.load(), 2);
}

TEST_F(Dispatcher, ABytesPayloadCannotSupplyKeyedArguments) {
  std::optional<common::Result<Json>> outcome;
  // The last field marks the payload as bytes. The error must say so, rather than report a missing
  // key as it does for an empty object.
  lib::dispatch_command(app, table, {"echo", nullptr, "main", true}, [&](auto result) { outcome = std::move(result); });
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_EQ(outcome->error(),
            "invalid args `text` for command `echo`: command echo expected a value for key text but the IPC "
            "call used a bytes payload");
}

// The test keeps its own share of the state object and reads from it what the command stored. The
// empty text and the padded "  pl-PL " show that nothing is trimmed or replaced by a default.
TEST(CommandTable, DictationLocaleIsStoredExactlyAsSent) {
  FakeApp app;
  auto locale = std::make_shared<dictation::NativeDictationLocaleState>();
  app.state().manage(locale);
  for (const std::string text : {"de", "", "  pl-PL "}) {
    const auto answer = app.invoke("set_native_dictation_locale", Json{{"interfaceLanguage", text}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(locale->language, text);
  }
  const auto missing = app.invoke("set_native_dictation_locale", "{}");
  EXPECT_EQ(missing.error(),
            "invalid args `interfaceLanguage` for command `set_native_dictation_locale`: command "
            "set_native_dictation_locale missing required key interfaceLanguage");
  const auto wrong = app.invoke("set_native_dictation_locale", R"({"interfaceLanguage":7})");
  EXPECT_EQ(wrong.error(),
            "invalid args `interfaceLanguage` for command `set_native_dictation_locale`: invalid type: integer "
            "`7`, expected a string");
}

// The argument is valid and only the state was never handed to app.state(), so the error can have
// no other cause.
TEST(CommandTable, UnmanagedStateIsRejectedWithoutRunningTheBody) {
  FakeApp app;
  const auto answer = app.invoke("set_native_dictation_locale", R"({"interfaceLanguage":"x"})");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "state not managed for field `state` on command `set_native_dictation_locale`");
}

TEST(CommandTable, ACommandWithoutArgumentsIgnoresTheArguments) {
  // check_for_updates reads no argument, so even arguments that are no object reach its body; with
  // the feed pointed at a closed port the body's own error comes back.
  testing_support::FakeApp app;
  app.state().manage(std::make_shared<updates::FeedSettings>(updates::FeedSettings{.base_url = "http://127.0.0.1:9"}));
  const auto answer = app.invoke("check_for_updates", R"("not an object")");
  ASSERT_FALSE(answer);
  // Only the start is fixed here, since what follows comes from the failed connection.
  EXPECT_TRUE(answer.error().starts_with("update check failed: ")) << answer.error();
}

}  // namespace
