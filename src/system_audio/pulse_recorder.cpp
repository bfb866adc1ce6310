#include "system_audio/pulse_recorder.h"

#include <optional>
#include <span>
#include <string>

#include "audio/float_wav_writer.h"
#include "common/files.h"
#include "common/log.h"
#include "sound_server/connection.h"
#include "system_audio/texts.h"

namespace system_audio {

namespace fs = std::filesystem;
using common::fail;
using common::Status;
using Lock = sound_server::Connection::Lock;
using sound_server::pulse;

namespace {

// Small fragments: whatever the server still holds when the capture stops is lost.
constexpr pa_usec_t kFragmentUsec = 30 * 1000;

std::string start_failure(int error) {
  return std::string("Failed to start system-audio capture: ") + pulse().strerror(error);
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
    if (const auto opened = connection_.open(options.server_timeout); !opened) {
      common::log("system_audio", opened.error());
      return fail(kStartFailed);
    }
    // Never start a server of our own: without one, the capture fails plainly.
    if (!connection_.connect()) return fail(kNoSoundServer);
    Lock lock(connection_);
    MU_CHECK(find_default_monitor());
    auto writer = audio::FloatWavWriter::create(path_, sample_rate_, audio::WavCreation::New);
    if (!writer) return fail("Failed to create output WAV file: " + writer.error());
    writer_.emplace(std::move(*writer));
    created_file_ = true;
    MU_CHECK(open_stream());
    connection_.end_deadline();
    return {};
  }

  // After a failed start: nothing stays, neither the connection nor the file.
  void abandon() {
    disconnect();
    writer_.reset();
    if (created_file_) common::remove_quietly(path_);
  }

  Status finish(bool keep_output) {
    if (stream_ != nullptr) {
      Lock lock(connection_);
      read_available(stream_);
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
  Status find_default_monitor() {
    if (!connection_.wait_for(pulse().context_get_server_info(context(), &PulseRecorder::on_server_info, this))) {
      return fail(kNoSoundServer);
    }
    if (default_sink_.empty()) return fail("System audio capture found no output device to record.");
    if (!connection_.wait_for(pulse().context_get_sink_info_by_name(context(), default_sink_.c_str(),
                                                                    &PulseRecorder::on_sink_info, this))) {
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
    pulse().channel_map_init_mono(&mono);
    stream_ = pulse().stream_new(context(), "System audio", &spec, &mono);
    if (stream_ == nullptr) return fail(start_failure(pulse().context_errno(context())));
    pulse().stream_set_state_callback(stream_, &PulseRecorder::on_stream_change, this);
    pulse().stream_set_read_callback(stream_, &PulseRecorder::on_readable, this);
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = buffer.prebuf = buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(pulse().usec_to_bytes(kFragmentUsec, &spec));
    // Never follow a move: when the output device goes, the server would hand the stream to another
    // source (the microphone, as a rule). Without the move the stream ends, and the file keeps what
    // the device played until then.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pulse().stream_connect_record(stream_, monitor_source_.c_str(), &buffer, flags) < 0) {
      return fail(start_failure(pulse().context_errno(context())));
    }
    const bool settled = connection_.wait_until([this] {
      const pa_stream_state_t state = pulse().stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) return fail(kNoSoundServer);
    if (pulse().stream_get_state(stream_) != PA_STREAM_READY)
      return fail(start_failure(pulse().context_errno(context())));
    return {};
  }

  // Appends whatever the stream holds; a write error ends the appending, never the capture.
  void read_available(pa_stream* stream) {
    while (pulse().stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pulse().stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data != nullptr && writer_ && !write_failed_) {
        const std::span<const float> samples(static_cast<const float*>(data), bytes / sizeof(float));
        write_failed_ = !writer_->write(samples);
      }
      pulse().stream_drop(stream);  // a hole (no data) is dropped too
    }
  }

  // Ends the stream and the connection and stops the library's thread; safe to repeat.
  void disconnect() {
    if (stream_ != nullptr) {
      Lock lock(connection_);
      pulse().stream_set_read_callback(stream_, nullptr, nullptr);
      pulse().stream_set_state_callback(stream_, nullptr, nullptr);
      pulse().stream_disconnect(stream_);
      pulse().stream_unref(stream_);
      stream_ = nullptr;
    }
    connection_.close();
  }

  pa_context* context() const { return connection_.context(); }

  static void on_stream_change(pa_stream*, void* self) { static_cast<PulseRecorder*>(self)->connection_.wake(); }

  static void on_readable(pa_stream* stream, std::size_t, void* self) {
    static_cast<PulseRecorder*>(self)->read_available(stream);
  }

  static void on_server_info(pa_context*, const pa_server_info* info, void* self) {
    auto* recorder = static_cast<PulseRecorder*>(self);
    if (info != nullptr && info->default_sink_name != nullptr) recorder->default_sink_ = info->default_sink_name;
  }

  static void on_sink_info(pa_context*, const pa_sink_info* info, int end, void* self) {
    auto* recorder = static_cast<PulseRecorder*>(self);
    if (end != 0) return;
    if (info->monitor_source_name != nullptr) recorder->monitor_source_ = info->monitor_source_name;
    recorder->sample_rate_ = info->sample_spec.rate;
  }

  fs::path path_;
  sound_server::Connection connection_;
  pa_stream* stream_ = nullptr;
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
