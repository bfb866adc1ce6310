#include "system_audio/pulse_recorder.h"

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "audio/float_wav_writer.h"
#include "common/files.h"
#include "system_audio/texts.h"
#include <pulse/pulseaudio.h>

namespace system_audio {

namespace fs = std::filesystem;
using common::fail;
using common::Status;

namespace {

// Small fragments: whatever the server still holds when the capture stops is lost.
constexpr pa_usec_t kFragmentUsec = 30 * 1000;

class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

std::string start_failure(int error) {
  return std::string("Failed to start system-audio capture: ") + pa_strerror(error);
}

}  // namespace

// Owns the sound server's connection, the monitor stream and the file. The read callback runs on the
// client library's own thread, under its lock; everything else here takes that lock too.
class PulseRecorder {
 public:
  explicit PulseRecorder(fs::path path) : path_(std::move(path)) {}
  ~PulseRecorder() { disconnect(); }
  PulseRecorder(const PulseRecorder&) = delete;
  PulseRecorder& operator=(const PulseRecorder&) = delete;

  Status start(const RecorderOptions& options) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return fail(kStartFailed);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Murmelo");
    if (context_ == nullptr) return fail(kStartFailed);
    pa_context_set_state_callback(context_, &PulseRecorder::on_change, this);
    // Never start a server of our own: without one, the capture fails plainly.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail(kNoSoundServer);
    if (pa_threaded_mainloop_start(loop_) < 0) return fail(kStartFailed);

    LoopLock lock(loop_);
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(options.server_timeout).count();
    deadline_ = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(limit),
                                      &PulseRecorder::on_deadline, this);
    if (deadline_ == nullptr) return fail(kStartFailed);
    if (!wait_for([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) return fail(kNoSoundServer);
    MU_CHECK(find_default_monitor());
    auto writer = audio::FloatWavWriter::create(path_, sample_rate_, audio::WavCreation::New);
    if (!writer) return fail("Failed to create output WAV file: " + writer.error());
    writer_.emplace(std::move(*writer));
    created_file_ = true;
    MU_CHECK(open_stream());
    pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
    deadline_ = nullptr;
    return {};
  }

  // After a failed start: nothing stays, neither the connection nor the file.
  void abandon() {
    disconnect();
    writer_.reset();
    if (created_file_) common::remove_quietly(path_);
  }

  Status finish(bool keep_output) {
    if (loop_ != nullptr) {
      LoopLock lock(loop_);
      if (stream_ != nullptr) read_available(stream_);
    }
    disconnect();
    const std::uint64_t frames = writer_ ? writer_->frames_written() : 0;
    Status finalized = writer_ ? writer_->finalize() : Status{};
    writer_.reset();
    if (!keep_output) return {};
    if (frames == 0) {
      // An empty capture would otherwise stay in the recordings folder for good.
      common::remove_quietly(path_);
      return fail(kNothingCaptured);
    }
    if (!finalized) return fail("Failed to finish the system-audio recording: " + finalized.error());
    return {};
  }

 private:
  // Waits, holding the loop's lock, until `done` holds; false when the server failed or its time ran out.
  bool wait_for(const std::function<bool()>& done) {
    while (!done()) {
      if (timed_out_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
      pa_threaded_mainloop_wait(loop_);
    }
    return true;
  }

  // Waits for a server query; a query left unanswered is cancelled so its callback never comes.
  bool wait_for_answer(pa_operation* operation) {
    if (operation == nullptr) return false;
    const bool done = wait_for([this] { return answered_; });
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
  }

  Status find_default_monitor() {
    answered_ = false;
    if (!wait_for_answer(pa_context_get_server_info(context_, &PulseRecorder::on_server_info, this))) {
      return fail(kNoSoundServer);
    }
    if (default_sink_.empty()) return fail("System audio capture found no output device to record.");
    answered_ = false;
    if (!wait_for_answer(
            pa_context_get_sink_info_by_name(context_, default_sink_.c_str(), &PulseRecorder::on_sink_info, this))) {
      return fail(kNoSoundServer);
    }
    if (monitor_source_.empty() || sample_rate_ == 0) {
      return fail("System audio capture found no output device to record.");
    }
    return {};
  }

  Status open_stream() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sample_rate_, 1};
    pa_channel_map mono;
    pa_channel_map_init_mono(&mono);
    stream_ = pa_stream_new(context_, "System audio", &spec, &mono);
    if (stream_ == nullptr) return fail(start_failure(pa_context_errno(context_)));
    pa_stream_set_state_callback(stream_, &PulseRecorder::on_stream_change, this);
    pa_stream_set_read_callback(stream_, &PulseRecorder::on_readable, this);
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = buffer.prebuf = buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    if (pa_stream_connect_record(stream_, monitor_source_.c_str(), &buffer, PA_STREAM_ADJUST_LATENCY) < 0) {
      return fail(start_failure(pa_context_errno(context_)));
    }
    const bool settled = wait_for([this] {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) return fail(kNoSoundServer);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return fail(start_failure(pa_context_errno(context_)));
    return {};
  }

  // Appends whatever the stream holds; a write error ends the appending, never the capture.
  void read_available(pa_stream* stream) {
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data != nullptr && writer_ && !write_failed_) {
        const std::span<const float> samples(static_cast<const float*>(data), bytes / sizeof(float));
        write_failed_ = !writer_->write(samples);
      }
      pa_stream_drop(stream);  // a hole (no data) is dropped too
    }
  }

  // Ends the stream and the connection and stops the library's thread; safe to repeat.
  void disconnect() {
    if (loop_ == nullptr) return;
    {
      LoopLock lock(loop_);
      if (deadline_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
      deadline_ = nullptr;
      if (stream_ != nullptr) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
      }
      if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
      }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  static void on_change(pa_context*, void* self) { static_cast<PulseRecorder*>(self)->wake(); }
  static void on_stream_change(pa_stream*, void* self) { static_cast<PulseRecorder*>(self)->wake(); }

  static void on_readable(pa_stream* stream, std::size_t, void* self) {
    static_cast<PulseRecorder*>(self)->read_available(stream);
  }

  static void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* recorder = static_cast<PulseRecorder*>(self);
    recorder->timed_out_ = true;
    recorder->wake();
  }

  static void on_server_info(pa_context*, const pa_server_info* info, void* self) {
    auto* recorder = static_cast<PulseRecorder*>(self);
    if (info != nullptr && info->default_sink_name != nullptr) recorder->default_sink_ = info->default_sink_name;
    recorder->answer();
  }

  static void on_sink_info(pa_context*, const pa_sink_info* info, int end, void* self) {
    auto* recorder = static_cast<PulseRecorder*>(self);
    if (end != 0) {
      recorder->answer();
      return;
    }
    if (info->monitor_source_name != nullptr) recorder->monitor_source_ = info->monitor_source_name;
    recorder->sample_rate_ = info->sample_spec.rate;
  }

  void wake() { pa_threaded_mainloop_signal(loop_, 0); }
  void answer() {
    answered_ = true;
    wake();
  }

  fs::path path_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* deadline_ = nullptr;
  bool timed_out_ = false;
  bool answered_ = false;  // the running server query has answered
  std::string default_sink_;
  std::string monitor_source_;
  std::uint32_t sample_rate_ = 0;
  std::optional<audio::FloatWavWriter> writer_;
  bool created_file_ = false;
  bool write_failed_ = false;
};

Recording::Recording(std::unique_ptr<PulseRecorder> recorder) : recorder_(std::move(recorder)) {}
Recording::~Recording() = default;
Recording::Recording(Recording&&) noexcept = default;

Status Recording::finish(bool keep_output) { return recorder_->finish(keep_output); }

common::Result<Recording> start_recording(const fs::path& path, const RecorderOptions& options) {
  auto recorder = std::make_unique<PulseRecorder>(path);
  if (Status started = recorder->start(options); !started) {
    recorder->abandon();
    return fail(started.error());
  }
  return Recording(std::move(recorder));
}

}  // namespace system_audio
