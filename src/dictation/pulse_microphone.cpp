/*
 * Records the sound server's default source for dictation. Opening goes step by step: connect, ask
 * for the source's name, ask for its facts, then build and start a stream on it; an error at one
 * step ends the opening. From then on callbacks on the connection's event thread hand samples and
 * errors to the caller's CaptureCallbacks until the stream object is destroyed. Code outside that
 * thread holds the connection's Lock while it touches the context or the stream.
 */
#include "dictation/pulse_microphone.h"

#include <chrono>
#include <string>

#include "sound_server/connection.h"
#include "sound_server/pulse.h"

namespace dictation {

namespace {

// How long opening the microphone may wait for the sound server, so a hung server fails the start.
constexpr std::chrono::seconds kServerTimeout{5};

using sound_server::Connection;
using sound_server::pulse;
using Lock = Connection::Lock;

// What one query tells about a source; `found` stays false when the server reports no source of
// that name.
struct SourceFacts {
  bool found = false;
  bool monitor = false;
  pa_sample_spec spec{};
};

common::Result<std::string> default_source_name(Connection& connection) {
  Lock lock(connection);
  std::string name;
  const bool answered = connection.wait_for(pulse().context_get_server_info(
      connection.context(),
      [](pa_context*, const pa_server_info* info, void* found) {
        // The server may have no default source; the name then stays empty, which the check below
        // turns into the error.
        if (info != nullptr && info->default_source_name != nullptr) {
          *static_cast<std::string*>(found) = info->default_source_name;
        }
      },
      &name));
  if (!answered || name.empty()) return common::fail("No default input device");
  return name;
}

SourceFacts source_facts(Connection& connection, const std::string& name) {
  Lock lock(connection);
  SourceFacts facts;
  connection.wait_for(pulse().context_get_source_info_by_name(
      connection.context(), name.c_str(),
      [](pa_context*, const pa_source_info* info, int end, void* found) {
        // The list ends with an extra call that has a non-zero `end` and no info, so only a call
        // with `end` 0 may fill the facts.
        if (end == 0 && info != nullptr) {
          *static_cast<SourceFacts*>(found) = {true, info->monitor_of_sink != PA_INVALID_INDEX, info->sample_spec};
        }
      },
      &facts));
  return facts;
}

// The format to ask for: 16-bit and float as the source has them, everything else as float.
pa_sample_format_t capture_format(pa_sample_format_t source_format) {
  // Either byte order becomes the machine's own, because deliver() reads the buffer as plain
  // int16_t. A 24-bit source, for instance, falls through to float.
  if (source_format == PA_SAMPLE_S16LE || source_format == PA_SAMPLE_S16BE) return PA_SAMPLE_S16NE;
  return PA_SAMPLE_FLOAT32NE;
}

class PulseInputStream final : public InputStream {
 public:
  PulseInputStream(std::unique_ptr<Connection> connection, CaptureCallbacks callbacks, pa_sample_spec spec)
      : connection_(std::move(connection)), callbacks_(std::move(callbacks)), spec_(spec) {}

  ~PulseInputStream() override {
    if (stream_ != nullptr) {
      // Held only inside this block: the lock refers to the connection, which is destroyed right
      // after it.
      Lock lock(*connection_);
      // Quiet first: a disconnect we asked for is no device loss.
      pulse().stream_set_state_callback(stream_, nullptr, nullptr);
      pulse().stream_set_read_callback(stream_, nullptr, nullptr);
      pulse().context_set_state_callback(connection_->context(), nullptr, nullptr);
      pulse().stream_disconnect(stream_);
      pulse().stream_unref(stream_);
    }
    connection_.reset();  // stops the event thread: no callback runs after this
  }

  // Returns once the stream is ready, has failed or has run out of time. A failure can leave
  // `stream_` set; the destructor then releases it.
  common::Status start(const std::string& source) {
    Lock lock(*connection_);
    stream_ = pulse().stream_new(connection_->context(), "Dictation", &spec_, nullptr);
    if (stream_ == nullptr) return common::fail("build input stream: " + connection_->error_text());
    pulse().stream_set_state_callback(stream_, on_state, this);
    pulse().stream_set_read_callback(stream_, on_read, this);
    // About 20 ms a buffer, so a take ends close to the release.
    pa_buffer_attr attributes{};
    // All ones lets the server choose the maximum. At 48000 Hz in stereo float, 20 ms are 960
    // frames of 8 bytes, so `fragsize` becomes 7680.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pulse().usec_to_bytes(20000, &spec_));
    // The first flag keeps the server from moving the stream to another source; the second asks it
    // to fit the source's latency to `fragsize`.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pulse().stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) {
      return common::fail("build input stream: " + connection_->error_text());
    }
    // on_state() wakes this wait at each state change. A bad state ends it too, so a refusal need
    // not use up the whole timeout.
    const bool settled = connection_->wait_until([this] {
      const pa_stream_state_t state = pulse().stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled || pulse().stream_get_state(stream_) != PA_STREAM_READY) {
      return common::fail("start input stream: " + connection_->error_text());
    }
    started_ = true;
    connection_->end_deadline();
    // Set only after a successful start, so on_context_state() needs no `started_` check: earlier
    // failures are returned by start().
    pulse().context_set_state_callback(connection_->context(), on_context_state, this);
    return {};
  }

 private:
  static void on_state(pa_stream* stream, void* self_pointer) {
    auto* self = static_cast<PulseInputStream*>(self_pointer);
    const pa_stream_state_t state = pulse().stream_get_state(stream);
    // Before `started_` is set, a failure belongs to start(), which returns it; reporting it here
    // as well would announce it twice.
    if (self->started_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
      self->callbacks_.on_error("the input device went away (" + self->connection_->error_text() + ")");
    }
    self->connection_->wake();
  }

  static void on_context_state(pa_context* context, void* self_pointer) {
    auto* self = static_cast<PulseInputStream*>(self_pointer);
    if (!PA_CONTEXT_IS_GOOD(pulse().context_get_state(context))) {
      self->callbacks_.on_error("lost the sound server (" + self->connection_->error_text() + ")");
    }
  }

  static void on_read(pa_stream* stream, std::size_t, void* self_pointer) {
    auto* self = static_cast<PulseInputStream*>(self_pointer);
    const void* data = nullptr;
    std::size_t bytes = 0;
    // One callback may cover several fragments, so this drains all that is queued. An error makes
    // the size the largest size_t, which also enters the loop and shows up in stream_peek().
    while (pulse().stream_readable_size(stream) > 0) {
      if (pulse().stream_peek(stream, &data, &bytes) < 0) {
        self->callbacks_.on_error("read input stream: " + self->connection_->error_text());
        return;
      }
      // Nothing was peeked, so there is nothing to drop. A hole has a null pointer but a non-zero
      // size and must be dropped, or the loop would meet it again.
      if (bytes == 0) return;
      if (data != nullptr) self->deliver(data, bytes);  // null: a hole in the stream, nothing to keep
      pulse().stream_drop(stream);
    }
  }

  void deliver(const void* data, std::size_t bytes) {
    if (spec_.format == PA_SAMPLE_S16NE) {
      // Counts single samples, not frames: 3840 bytes of 16-bit stereo are 1920 samples, or 960
      // per channel.
      push_i16(static_cast<const std::int16_t*>(data), bytes / sizeof(std::int16_t), spec_.channels,
               *callbacks_.samples);
    } else {
      push_f32(static_cast<const float*>(data), bytes / sizeof(float), spec_.channels, *callbacks_.samples);
    }
  }

  std::unique_ptr<Connection> connection_;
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
    auto connection = std::make_unique<Connection>();
    common::Status connected = connection->open(kServerTimeout);
    if (connected) connected = connection->connect();
    if (!connected) return common::fail("No default input device: no sound server (" + connected.error() + ")");
    MU_TRY(const std::string source, default_source_name(*connection));
    const SourceFacts facts = source_facts(*connection, source);
    if (!facts.found || facts.monitor) return common::fail("No default input device");
    if (!pulse().sample_spec_valid(&facts.spec)) return common::fail("default input config: invalid sample format");
    pa_sample_spec spec = facts.spec;
    // Only the format may differ from the source's. Rate and channel count stay, so the
    // `spec.rate` returned below is the rate of the samples delivered.
    spec.format = capture_format(facts.spec.format);
    auto stream = std::make_unique<PulseInputStream>(std::move(connection), std::move(callbacks), spec);
    // On failure the stream object goes out of scope here and takes the connection with it.
    MU_CHECK(stream->start(source));
    return OpenedInput{std::move(stream), spec.rate};
  }
};

}  // namespace

std::shared_ptr<Microphone> pulse_microphone() { return std::make_shared<PulseMicrophone>(); }

}  // namespace dictation
