#include "media_decoder.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>

#include <libswresample/swresample.h>
}

#include "wav_writer.h"

namespace decode_helper {

namespace {

using Status = std::expected<void, std::string>;

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecCloser>;

// A channel layout that owns whatever it allocated.
struct ChannelLayout {
  AVChannelLayout layout{};
  ChannelLayout() = default;
  ChannelLayout(const ChannelLayout&) = delete;
  ChannelLayout& operator=(const ChannelLayout&) = delete;
  ~ChannelLayout() { av_channel_layout_uninit(&layout); }

  // A copy of `source`; an unspecified order (a bare channel count) gets the usual layout for
  // that count, which is what the mixer needs to know where each channel goes.
  bool assign(const AVChannelLayout& source) {
    av_channel_layout_uninit(&layout);
    if (source.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&layout, source.nb_channels);
      return source.nb_channels > 0;
    }
    return av_channel_layout_copy(&layout, &source) == 0;
  }
};

// The sample format a converter was set up for; a stream may change it in the middle.
struct SourceFormat {
  int sample_rate = 0;
  int sample_format = AV_SAMPLE_FMT_NONE;
  const AVChannelLayout* layout = nullptr;
};

// Resamples and mixes decoded frames to the target format and hands them to the WAV writer.
class Converter {
 public:
  Converter(int sample_rate, unsigned channels, WavWriter* writer)
      : out_rate_(sample_rate), out_channels_(static_cast<int>(channels)), writer_(writer) {
    av_channel_layout_default(&out_layout_.layout, out_channels_);
  }

  void set_writer(WavWriter* writer) { writer_ = writer; }

  bool matches(const SourceFormat& source) const {
    return resampler_ && source.sample_rate == in_rate_ && source.sample_format == in_format_ &&
           source.layout != nullptr && av_channel_layout_compare(source.layout, &in_layout_.layout) == 0;
  }

  // Sets the converter up for `source`, after passing on what the previous setup still holds.
  Status configure(const SourceFormat& source) {
    if (resampler_ && writer_ != nullptr) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    resampler_.reset();
    if (source.sample_rate <= 0 || source.layout == nullptr || !in_layout_.assign(*source.layout)) {
      return failure(kAddTrackOutput);
    }
    SwrContext* created = nullptr;
    if (swr_alloc_set_opts2(&created, &out_layout_.layout, AV_SAMPLE_FMT_S16, out_rate_, &in_layout_.layout,
                            static_cast<AVSampleFormat>(source.sample_format), source.sample_rate, 0, nullptr) < 0) {
      return failure(kAddTrackOutput);
    }
    resampler_.reset(created);
    if (swr_init(created) < 0) {
      resampler_.reset();
      return failure(kAddTrackOutput);
    }
    in_rate_ = source.sample_rate;
    in_format_ = source.sample_format;
    return {};
  }

  Status convert(const AVFrame& frame) {
    return run(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
  }

  // Passes on the samples the resampler still holds.
  Status flush() {
    for (;;) {
      const std::int64_t before = written_;
      if (auto converted = run(nullptr, 0); !converted) return converted;
      if (written_ == before) return {};
    }
  }

 private:
  Status run(const std::uint8_t** input, int input_count) {
    const int capacity = swr_get_out_samples(resampler_.get(), input_count);
    if (capacity < 0)
      return failure("Could not copy PCM frames from sample buffer (" + std::to_string(capacity) + ").");
    if (capacity == 0) return {};
    try {
      const std::size_t wanted = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(out_channels_);
      if (buffer_.size() < wanted) buffer_.resize(wanted);
    } catch (const std::bad_alloc&) {
      return failure(kOutputBuffer);
    }
    std::uint8_t* output[1] = {reinterpret_cast<std::uint8_t*>(buffer_.data())};
    const int produced = swr_convert(resampler_.get(), output, capacity, input, input_count);
    if (produced < 0)
      return failure("Could not copy PCM frames from sample buffer (" + std::to_string(produced) + ").");
    if (produced == 0) return {};
    written_ += produced;
    return writer_->write(buffer_.data(), static_cast<std::size_t>(produced) * static_cast<std::size_t>(out_channels_));
  }

  int out_rate_;
  int out_channels_;
  ChannelLayout out_layout_;
  WavWriter* writer_;
  std::unique_ptr<SwrContext, ResamplerCloser> resampler_;
  int in_rate_ = 0;
  int in_format_ = AV_SAMPLE_FMT_NONE;
  ChannelLayout in_layout_;
  std::vector<std::int16_t> buffer_;
  std::int64_t written_ = 0;
};

// Opens only the one input file: a playlist, a concat list or a reference inside a movie never
// makes us open another file, and only the plain file protocol is allowed.
int open_only_input(AVFormatContext* context, AVIOContext** io, const char* url, int flags, AVDictionary** options) {
  const auto* allowed = static_cast<const std::string*>(context->opaque);
  if (allowed == nullptr || *allowed != url) return AVERROR(EPERM);
  AVDictionary* own_options = nullptr;
  if (options != nullptr) av_dict_copy(&own_options, *options, 0);
  av_dict_set(&own_options, "protocol_whitelist", "file", 0);
  const int opened = avio_open2(io, url, flags, &context->interrupt_callback, &own_options);
  av_dict_free(&own_options);
  return opened;
}

std::expected<FormatContext, std::string> open_input(const std::string& url) {
  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) return failure(av_error_text(AVERROR(ENOMEM)));
  // The "file:" prefix keeps a path with a colon from reading as a protocol.
  context->opaque = const_cast<std::string*>(&url);
  context->io_open = open_only_input;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return failure(av_error_text(opened));  // the context is freed on failure
  FormatContext owned(context);
  if (const int found = avformat_find_stream_info(context, nullptr); found < 0) return failure(av_error_text(found));
  return owned;
}

// The first audio stream in the file's own order (not the library's idea of the best one).
std::optional<int> first_audio_stream(const AVFormatContext& context) {
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    if (context.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::expected<CodecContext, std::string> open_decoder(const AVStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) {
    return failure(std::string("No decoder is available for the audio codec ") +
                   avcodec_get_name(stream.codecpar->codec_id) + ".");
  }
  CodecContext context(avcodec_alloc_context3(codec));
  if (!context) return failure(av_error_text(AVERROR(ENOMEM)));
  if (const int copied = avcodec_parameters_to_context(context.get(), stream.codecpar); copied < 0) {
    return failure(av_error_text(copied));
  }
  context->pkt_timebase = stream.time_base;
  if (const int opened = avcodec_open2(context.get(), codec, nullptr); opened < 0)
    return failure(av_error_text(opened));
  return context;
}

std::expected<int, std::string> whole_hertz(double sample_rate) {
  const double rounded = std::round(sample_rate);
  if (!(rounded >= 1 && rounded <= INT_MAX)) return failure(kTargetFormat);
  return static_cast<int>(rounded);
}

Status remove_existing(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failure(std::strerror(errno));
  return {};
}

// Feeds packets of the chosen stream to the decoder and its frames to the converter. Damaged
// packets are skipped, as players do; the last such error is kept for a file that yields nothing.
class TrackDecoder {
 public:
  TrackDecoder(AVCodecContext* codec, Converter* converter) : codec_(codec), converter_(converter) {}

  Status start() {
    frame_.reset(av_frame_alloc());
    if (!frame_) return failure(kStartReading);
    return {};
  }

  // `packet` null drains the decoder at the end of the input.
  Status feed(const AVPacket* packet) {
    int sent = avcodec_send_packet(codec_, packet);
    if (sent == AVERROR(EAGAIN)) {
      if (auto drained = drain(); !drained) return drained;
      sent = avcodec_send_packet(codec_, packet);
    }
    if (sent == AVERROR(ENOMEM)) return failure(av_error_text(sent));
    if (sent < 0 && sent != AVERROR_EOF) last_error_ = sent;
    return drain();
  }

  std::int64_t frames_decoded() const { return frames_decoded_; }
  std::optional<int> last_error() const { return last_error_; }

 private:
  Status drain() {
    for (;;) {
      const int received = avcodec_receive_frame(codec_, frame_.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
      if (received == AVERROR(ENOMEM)) return failure(av_error_text(received));
      if (received < 0) {
        last_error_ = received;
        return {};
      }
      const Status converted = convert_frame();
      av_frame_unref(frame_.get());
      if (!converted) return converted;
    }
  }

  Status convert_frame() {
    if (frame_->nb_samples <= 0) return {};
    // Compare like with like: a bare channel count and the usual layout for it are the same input.
    if (!frame_layout_.assign(frame_->ch_layout)) return failure(kAddTrackOutput);
    const SourceFormat source{frame_->sample_rate, frame_->format, &frame_layout_.layout};
    if (!converter_->matches(source)) {
      if (auto configured = converter_->configure(source); !configured) return configured;
    }
    ++frames_decoded_;
    return converter_->convert(*frame_);
  }

  AVCodecContext* codec_;
  Converter* converter_;
  std::unique_ptr<AVFrame, FrameCloser> frame_;
  ChannelLayout frame_layout_;
  std::int64_t frames_decoded_ = 0;
  std::optional<int> last_error_;
};

// A read error that means the storage failed, as opposed to a damaged or cut-off file whose
// readable part is still worth keeping.
bool is_storage_error(int code) { return code == AVERROR(EIO) || code == AVERROR(ENOMEM); }

Status read_track(AVFormatContext* format, int stream_index, TrackDecoder& decoder) {
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  if (!packet) return failure(kStartReading);
  int read = 0;
  while ((read = av_read_frame(format, packet.get())) >= 0) {
    Status fed = packet->stream_index == stream_index ? decoder.feed(packet.get()) : Status{};
    av_packet_unref(packet.get());
    if (!fed) return fed;
  }
  if (read != AVERROR_EOF && is_storage_error(read)) return failure(av_error_text(read));
  if (auto drained = decoder.feed(nullptr); !drained) return drained;
  if (decoder.frames_decoded() == 0 && read != AVERROR_EOF) return failure(av_error_text(read));
  if (decoder.frames_decoded() == 0 && decoder.last_error()) return failure(av_error_text(*decoder.last_error()));
  return {};
}

}  // namespace

std::expected<void, std::string> decode_to_wav(const std::string& input_path, const std::string& output_path,
                                               double sample_rate, unsigned channels) {
  av_log_set_level(AV_LOG_QUIET);

  const std::string input_url = "file:" + input_path;  // outlives the format context below
  auto format = open_input(input_url);
  if (!format) return failure(format.error());
  const std::optional<int> stream_index = first_audio_stream(**format);
  if (!stream_index) return failure(kNoAudioTrack);
  for (unsigned i = 0; i < (*format)->nb_streams; ++i) {
    if (static_cast<int>(i) != *stream_index) (*format)->streams[i]->discard = AVDISCARD_ALL;
  }

  auto out_rate = whole_hertz(sample_rate);
  if (!out_rate) return failure(out_rate.error());

  auto codec = open_decoder(*(*format)->streams[*stream_index]);
  if (!codec) return failure(codec.error());

  Converter converter(*out_rate, channels, nullptr);
  const AVCodecContext& opened = **codec;
  if (opened.sample_rate > 0 && opened.sample_fmt != AV_SAMPLE_FMT_NONE && opened.ch_layout.nb_channels > 0) {
    ChannelLayout layout;
    if (!layout.assign(opened.ch_layout)) return failure(kAddTrackOutput);
    if (auto configured = converter.configure({opened.sample_rate, opened.sample_fmt, &layout.layout}); !configured) {
      return configured;
    }
  }

  if (auto removed = remove_existing(output_path); !removed) return removed;
  auto writer =
      WavWriter::create(output_path, static_cast<std::uint32_t>(*out_rate), static_cast<std::uint16_t>(channels));
  if (!writer) return failure(writer.error());
  converter.set_writer(&*writer);

  TrackDecoder decoder(codec->get(), &converter);
  if (auto started = decoder.start(); !started) return started;
  if (auto read = read_track(format->get(), *stream_index, decoder); !read) return read;
  if (decoder.frames_decoded() > 0) {
    if (auto flushed = converter.flush(); !flushed) return flushed;
  }
  return writer->finish();
}

}  // namespace decode_helper
