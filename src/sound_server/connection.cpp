/*
 * Keeps a PulseAudio context on its own loop thread and makes its asynchronous calls look
 * blocking. open() starts the thread and the time limit, connect() waits for the server, and
 * close() undoes both. Callbacks on the loop thread wake the waiting caller, which then checks the
 * state again. The loop's lock guards the context and the timeout flag.
 */
#include "sound_server/connection.h"

namespace sound_server {

using common::fail;

Connection::Lock::Lock(Connection& connection) : loop_(connection.loop_) { pulse().threaded_mainloop_lock(loop_); }
Connection::Lock::~Lock() { pulse().threaded_mainloop_unlock(loop_); }

common::Status Connection::open(std::chrono::milliseconds time_limit) {
  MU_CHECK(load_pulse());
  loop_ = pulse().threaded_mainloop_new();
  if (loop_ == nullptr) return fail("out of memory");
  context_ = pulse().context_new(pulse().threaded_mainloop_get_api(loop_), "Murmelo");
  if (context_ == nullptr) return fail("out of memory");
  // Set before the thread starts, so no lock is needed yet. From the start on, the context is
  // touched only under the lock.
  pulse().context_set_state_callback(context_, &Connection::on_change, this);
  if (pulse().threaded_mainloop_start(loop_) < 0) return fail("cannot start the PulseAudio thread");

  Lock lock(*this);
  const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(time_limit).count();
  // One limit covers all waits until end_deadline(), not each wait separately. 1500 ms becomes
  // 1500000 microseconds from now.
  deadline_ = pulse().context_rttime_new(context_, pulse().rtclock_now() + static_cast<pa_usec_t>(limit),
                                         &Connection::on_deadline, this);
  if (deadline_ == nullptr) return fail("out of memory");
  return {};
}

common::Status Connection::connect() {
  Lock lock(*this);
  // The flag keeps the client library from starting a server when none is running.
  if (pulse().context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail(error_text());
  const auto ready = [this] { return pulse().context_get_state(context_) == PA_CONTEXT_READY; };
  if (!wait_until(ready)) return fail(error_text());
  return {};
}

// The caller must hold the lock; the wait releases it while sleeping. A wake-up may concern
// something else, hence the loop. The condition is tested first, so an answer that arrives
// together with the deadline still counts.
bool Connection::wait_until(const std::function<bool()>& done) {
  while (!done()) {
    if (timed_out_ || !PA_CONTEXT_IS_GOOD(pulse().context_get_state(context_))) return false;
    pulse().threaded_mainloop_wait(loop_);
  }
  return true;
}

// Takes over the caller's reference and releases it on every path. An operation that stopped
// running may have been cancelled, so only the DONE state counts as an answer. The callback is
// removed before the release.
bool Connection::wait_for(pa_operation* operation) {
  if (operation == nullptr) return false;
  pulse().operation_set_state_callback(operation, &Connection::on_operation_change, this);
  const bool ended = wait_until([operation] { return pulse().operation_get_state(operation) != PA_OPERATION_RUNNING; });
  if (!ended) pulse().operation_cancel(operation);
  const bool answered = pulse().operation_get_state(operation) == PA_OPERATION_DONE;
  pulse().operation_set_state_callback(operation, nullptr, nullptr);
  pulse().operation_unref(operation);
  return answered;
}

void Connection::end_deadline() {
  if (deadline_ != nullptr) pulse().threaded_mainloop_get_api(loop_)->time_free(deadline_);
  deadline_ = nullptr;
  timed_out_ = false;  // a limit that ran out just as the start succeeded is no later failure's cause
}

// A timeout is this class's own finding, which the context's error number would not show.
std::string Connection::error_text() const {
  return pulse().strerror(timed_out_ ? PA_ERR_TIMEOUT : pulse().context_errno(context_));
}

void Connection::close() {
  if (loop_ == nullptr) return;
  {
    Lock lock(*this);
    end_deadline();
    if (context_ != nullptr) {
      // Removed first, so disconnecting does not call back into this object.
      pulse().context_set_state_callback(context_, nullptr, nullptr);
      pulse().context_disconnect(context_);
      pulse().context_unref(context_);
      context_ = nullptr;
    }
  }
  // Stopped outside the lock: stopping waits for the loop thread, which needs that lock to finish.
  pulse().threaded_mainloop_stop(loop_);
  pulse().threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

// Runs on the loop thread with the loop's lock held, so the flag can be a plain bool.
void Connection::on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* connection = static_cast<Connection*>(self);
  connection->timed_out_ = true;
  connection->wake();
}

}  // namespace sound_server
