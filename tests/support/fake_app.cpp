/*
 * Stands in for the application in tests. Events are recorded, and posted tasks wait in a queue
 * until the test pumps them on its own thread, in the order they came. A command started through
 * the dispatcher leaves its answer in a shared slot; invoking one means starting it and pumping
 * until that slot is filled.
 */
#include "support/fake_app.h"

#include "commands/command_table.h"

namespace testing_support {

void FakeApp::emit(std::string_view event, const common::Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}

void FakeApp::run_on_event_loop(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Notified after the lock is released, so the woken thread can take the mutex at once.
  posted_.notify_all();
}

void FakeApp::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

bool FakeApp::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return done();
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs without the lock, so it may itself emit events or post further tasks without
    // deadlock.
    task();
  }
  return true;
}

std::vector<RecordedEvent> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> FakeApp::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> found;
  for (const auto& event : events_) {
    if (event.name == name) found.push_back(event);
  }
  return found;
}

Answer FakeApp::start(const std::string& name, common::Json args) {
  // The callback shares ownership of the slot, so an answer that comes after the caller has given
  // up still has somewhere to go.
  auto answer = std::make_shared<std::optional<common::Result<common::Json>>>();
  lib::handle_invocation(*this, commands::command_table(), {name, std::move(args), "main"},
                         [answer](common::Result<common::Json> outcome) { *answer = std::move(outcome); });
  return answer;
}

common::Result<common::Json> FakeApp::invoke(const std::string& name, const std::string& args_text,
                                             std::chrono::milliseconds timeout) {
  MU_TRY(common::Json args, common::parse_json_unique_keys(args_text));
  return invoke_parsed(name, std::move(args), timeout);
}

common::Result<common::Json> FakeApp::invoke_parsed(const std::string& name, common::Json args,
                                                    std::chrono::milliseconds timeout) {
  const Answer answer = start(name, std::move(args));
  if (!pump_until([&] { return answer->has_value(); }, timeout)) return common::fail("test: no answer in time");
  // One dereference reaches the optional and the other the result, which is moved out because this
  // slot is not read again.
  return std::move(**answer);
}

}  // namespace testing_support
