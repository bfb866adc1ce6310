#pragma once
// A headless App for tests: records events, runs posted tasks when the test pumps them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/runtime.h"

namespace testing_support {

// The answer of a command started without waiting, filled once the command has answered.
using Answer = std::shared_ptr<std::optional<common::Result<common::Json>>>;

struct RecordedEvent {
  std::string name;
  common::Json payload;
};

class FakeApp : public lib::App {
 public:
  void emit(std::string_view event, const common::Json& payload) override;
  void run_on_event_loop(std::function<void()> task) override;
  void request_exit(int code) override;
  std::string version() const override { return MURMELO_VERSION; }
  lib::ManagedState& state() override { return state_; }
  lib::Runtime& runtime() override { return runtime_; }

  // Runs posted tasks on this thread until `done` holds or `timeout` passes; returns `done()`.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  int exit_code() const { return exit_code_; }

  // Starts a command through the dispatcher without waiting: pump_until fills its answer.
  Answer start(const std::string& name, common::Json args);

  // Calls a command through the dispatcher and waits for its answer. The text is read as the bridge
  // reads it (a key given twice is refused before any command runs).
  common::Result<common::Json> invoke(const std::string& name, const std::string& args_text = "{}",
                                      std::chrono::milliseconds timeout = std::chrono::seconds(120));
  common::Result<common::Json> invoke(const std::string& name, const char* args_text,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    return invoke(name, std::string(args_text), timeout);
  }
  common::Result<common::Json> invoke(const std::string& name, const common::Json& args,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    return invoke_parsed(name, args, timeout);
  }
  common::Result<common::Json> invoke_parsed(const std::string& name, common::Json args,
                                             std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  std::vector<RecordedEvent> events_;
  int exit_code_ = -1;
  lib::ManagedState state_;
  lib::Runtime runtime_;
};

}  // namespace testing_support
