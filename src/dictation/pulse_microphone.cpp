#include "dictation/pulse_microphone.h"

#include <functional>
#include <string>

#include <pulse/pulseaudio.h>

namespace dictation {

namespace {

// One connection to the server with its own event thread, locked around every call into it.
class PulseConnection {
 public:
  PulseConnection() : loop_(pa_threaded_mainloop_new()) {}
  ~PulseConnection() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  std::string error_text() const { return pa_strerror(pa_context_errno(context_)); }

  // Connects and waits until the server answers; the error is the server's text.
  common::Status connect() {
    if (loop_ == nullptr) return common::fail("out of memory");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Murmelo");
    if (context_ == nullptr) return common::fail("out of memory");
    pa_context_set_state_callback(context_, signal_loop, loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return common::fail(error_text());
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_unlock(loop_);
      return common::fail("cannot start the PulseAudio thread");
    }
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_unlock(loop_);
        return common::fail(error_text());
      }
      pa_threaded_mainloop_wait(loop_);
    }
    pa_threaded_mainloop_unlock(loop_);
    return {};
  }

  // Runs `start` under the lock and waits until the operation it returns is done.
  void wait_for(const std::function<pa_operation*()>& start) {
    pa_threaded_mainloop_lock(loop_);
    if (pa_operation* operation = start()) {
      while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
      pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  static void signal_loop(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

 private:
  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
};

struct SourceFacts {
  bool found = false;
  bool monitor = false;
  pa_sample_spec spec{};
};

struct Lookup {
  pa_threaded_mainloop* loop;
  std::string default_source;
  SourceFacts source;
};

common::Result<std::string> default_source_name(PulseConnection& connection) {
  Lookup lookup{connection.loop(), {}, {}};
  connection.wait_for([&] {
    return pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* found = static_cast<Lookup*>(data);
          if (info != nullptr && info->default_source_name != nullptr)
            found->default_source = info->default_source_name;
          pa_threaded_mainloop_signal(found->loop, 0);
        },
        &lookup);
  });
  if (lookup.default_source.empty()) return common::fail("No default input device");
  return lookup.default_source;
}

SourceFacts source_facts(PulseConnection& connection, const std::string& name) {
  Lookup lookup{connection.loop(), name, {}};
  connection.wait_for([&] {
    return pa_context_get_source_info_by_name(
        connection.context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int end, void* data) {
          auto* found = static_cast<Lookup*>(data);
          if (end == 0 && info != nullptr) {
            found->source = {true, info->monitor_of_sink != PA_INVALID_INDEX, info->sample_spec};
          }
          pa_threaded_mainloop_signal(found->loop, 0);
        },
        &lookup);
  });
  return lookup.source;
}

// The format to ask for: 16-bit and float as the source has them, everything else as float.
pa_sample_format_t capture_format(pa_sample_format_t source_format) {
  if (source_format == PA_SAMPLE_S16LE || source_format == PA_SAMPLE_S16BE) return PA_SAMPLE_S16NE;
  return PA_SAMPLE_FLOAT32NE;
}

class PulseInputStream final : public InputStream {
 public:
  PulseInputStream(std::unique_ptr<PulseConnection> connection, CaptureCallbacks callbacks, pa_sample_spec spec)
      : connection_(std::move(connection)), callbacks_(std::move(callbacks)), spec_(spec) {}

  ~PulseInputStream() override {
    if (stream_ != nullptr) {
      pa_threaded_mainloop_lock(connection_->loop());
      // Quiet first: a disconnect we asked for is no device loss.
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      pa_threaded_mainloop_unlock(connection_->loop());
    }
    connection_.reset();  // stops the event thread: no callback runs after this
  }

  common::Status start(const std::string& source) {
    pa_threaded_mainloop* loop = connection_->loop();
    pa_threaded_mainloop_lock(loop);
    stream_ = pa_stream_new(connection_->context(), "Dictation", &spec_, nullptr);
    if (stream_ == nullptr) {
      pa_threaded_mainloop_unlock(loop);
      return common::fail("build input stream: " + connection_->error_text());
    }
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    // About 20 ms a buffer, so a take ends close to the release.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec_));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) {
      pa_threaded_mainloop_unlock(loop);
      return common::fail("build input stream: " + connection_->error_text());
    }
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) {
        pa_threaded_mainloop_unlock(loop);
        return common::fail("start input stream: " + connection_->error_text());
      }
      pa_threaded_mainloop_wait(loop);
    }
    started_ = true;
    pa_context_set_state_callback(connection_->context(), on_context_state, this);
    pa_threaded_mainloop_unlock(loop);
    return {};
  }

 private:
  static void on_state(pa_stream* stream, void* self_pointer) {
    auto* self = static_cast<PulseInputStream*>(self_pointer);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (self->started_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
      self->callbacks_.on_error("the input device went away (" + self->connection_->error_text() + ")");
    }
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  static void on_context_state(pa_context* context, void* self_pointer) {
    auto* self = static_cast<PulseInputStream*>(self_pointer);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      self->callbacks_.on_error("lost the sound server (" + self->connection_->error_text() + ")");
    }
  }

  static void on_read(pa_stream* stream, std::size_t, void* self_pointer) {
    auto* self = static_cast<PulseInputStream*>(self_pointer);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0) {
        self->callbacks_.on_error("read input stream: " + self->connection_->error_text());
        return;
      }
      if (bytes == 0) return;
      if (data != nullptr) self->deliver(data, bytes);  // null: a hole in the stream, nothing to keep
      pa_stream_drop(stream);
    }
  }

  void deliver(const void* data, std::size_t bytes) {
    if (spec_.format == PA_SAMPLE_S16NE) {
      push_i16(static_cast<const std::int16_t*>(data), bytes / sizeof(std::int16_t), spec_.channels,
               *callbacks_.samples);
    } else {
      push_f32(static_cast<const float*>(data), bytes / sizeof(float), spec_.channels, *callbacks_.samples);
    }
  }

  std::unique_ptr<PulseConnection> connection_;
  CaptureCallbacks callbacks_;
  pa_sample_spec spec_;
  pa_stream* stream_ = nullptr;
  bool started_ = false;
};

class PulseMicrophone final : public Microphone {
 public:
  // There is no per-program microphone grant on Linux: whether recording works is found out by
  // opening the device.
  common::Result<MicrophoneAccess> request_access() override { return MicrophoneAccess::Authorized; }

  common::Result<OpenedInput> open_default_input(CaptureCallbacks callbacks) override {
    auto connection = std::make_unique<PulseConnection>();
    if (auto connected = connection->connect(); !connected) {
      return common::fail("No default input device: no sound server (" + connected.error() + ")");
    }
    MU_TRY(const std::string source, default_source_name(*connection));
    const SourceFacts facts = source_facts(*connection, source);
    if (!facts.found || facts.monitor) return common::fail("No default input device");
    if (!pa_sample_spec_valid(&facts.spec)) return common::fail("default input config: invalid sample format");
    pa_sample_spec spec = facts.spec;
    spec.format = capture_format(facts.spec.format);
    auto stream = std::make_unique<PulseInputStream>(std::move(connection), std::move(callbacks), spec);
    MU_CHECK(stream->start(source));
    return OpenedInput{std::move(stream), spec.rate};
  }
};

}  // namespace

std::shared_ptr<Microphone> pulse_microphone() { return std::make_shared<PulseMicrophone>(); }

}  // namespace dictation
