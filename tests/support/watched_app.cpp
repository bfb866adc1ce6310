/*
 * Wakes waiting threads after each event, so they check their condition again without polling.
 */
#include "support/watched_app.h"

namespace testing_support {

void WatchedApp::emit(std::string_view event, const common::Json& payload) {
  FakeApp::emit(event, payload);
  // Taking the mutex after the event is recorded keeps a waiter from missing the notification
  // between its check and its sleep.
  std::lock_guard lock(mutex_);
  emitted_.notify_all();
}

bool WatchedApp::wait_for_events(std::string_view name, std::size_t count, std::chrono::milliseconds timeout) {
  return wait_until([&] { return events_named(name).size() >= count; }, timeout);
}

bool WatchedApp::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // `done` runs with mutex_ held, so it must not emit an event itself.
  return emitted_.wait_for(lock, timeout, done);
}

}  // namespace testing_support
