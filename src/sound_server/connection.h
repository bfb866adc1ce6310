#pragma once
// One connection to the sound server through the PulseAudio client library (PipeWire desktops serve
// the same protocol), on the library's own event thread. A start has a time limit, so a server that
// takes the connection but never answers fails the start instead of holding up the caller.
#include <chrono>
#include <functional>
#include <string>

#include "common/result.h"
#include "sound_server/pulse.h"

namespace sound_server {

class Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Holds the library's lock: every call into it, other than from its own callbacks, goes under one.
  class Lock {
   public:
    explicit Lock(Connection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Loads the library (on the process's first connection), starts its thread and the start's clock:
  // every wait from here until end_deadline() is over within `time_limit`. Fails only when the
  // library cannot be loaded or set up.
  common::Status open(std::chrono::milliseconds time_limit);
  // Connects, never starting a server of its own, and waits until the server is ready; the error is
  // the library's text ("Timeout" once the time ran out).
  common::Status connect();

  // Everything below but close() is called under a Lock.
  pa_context* context() const { return context_; }
  // Waits until `done` holds; false when the server failed or the time ran out. Whatever `done`
  // looks at must wake() the waiter when it changes (the server's state and queries do so here).
  bool wait_until(const std::function<bool()>& done);
  // Waits until a server query has answered; one left unanswered is cancelled so its callback never
  // comes. Takes over `operation`, which may be null (the query could not be sent).
  bool wait_for(pa_operation* operation);
  void wake() { pulse().threaded_mainloop_signal(loop_, 0); }
  // The start is over: no time limit from here on.
  void end_deadline();
  // The library's text for the last failure, "Timeout" once the time ran out.
  std::string error_text() const;

  // Ends the connection and stops the library's thread, after which no callback runs; safe to repeat.
  // Streams on the connection must be gone before.
  void close();

 private:
  static void on_change(pa_context*, void* self) { static_cast<Connection*>(self)->wake(); }
  static void on_operation_change(pa_operation*, void* self) { static_cast<Connection*>(self)->wake(); }
  static void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* deadline_ = nullptr;
  bool timed_out_ = false;
};

}  // namespace sound_server
