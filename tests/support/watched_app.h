#pragma once
// A FakeApp whose events can be awaited from another thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "support/fake_app.h"

namespace testing_support {

class WatchedApp : public FakeApp {
 public:
  // Tasks still running may be inside emit(), which uses this class's members.
  ~WatchedApp() override { runtime().wait_until_idle(); }

  void emit(std::string_view event, const common::Json& payload) override;

  // Waits until `count` events named `name` were emitted; false after `timeout`.
  bool wait_for_events(std::string_view name, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits until `done` holds, checked after every event; false after `timeout`.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  std::mutex mutex_;
  std::condition_variable emitted_;
};

}  // namespace testing_support
