#pragma once
// What the core's modules need of the desktop. The GTK host implements it; tests use a fake.
// Modules never include GTK or WebKit headers.
#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "lib/managed_state.h"

namespace lib {

class Runtime;

class App {
 public:
  virtual ~App() = default;

  // Sends an event with a JSON payload to every window. Safe from any thread.
  virtual void emit(std::string_view event, const common::Json& payload) = 0;

  // Runs `task` on the event-loop thread. Safe from any thread.
  virtual void run_on_event_loop(std::function<void()> task) = 0;

  // Asks the event loop to end the process with `code`.
  virtual void request_exit(int code) = 0;

  // The program's version as the build sets it ("1.26.14").
  virtual std::string version() const = 0;

  virtual ManagedState& state() = 0;
  virtual Runtime& runtime() = 0;
};

}  // namespace lib
