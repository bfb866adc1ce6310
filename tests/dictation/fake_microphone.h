/*
 * Stands in for an audio device by keeping the callbacks handed over at open and running them when
 * the test asks. An open must have succeeded before samples are fed or the stream is broken,
 * because both go through those stored callbacks. One mutex guards the callbacks, the configured
 * results and the request count, while live streams are counted in an atomic tied to the lifetime
 * of each returned stream.
 */
#pragma once
// A microphone for the recorder's tests: the test feeds the open take and breaks its stream.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dictation/microphone.h"

namespace testing_support {

class FakeMicrophone : public dictation::Microphone {
 public:
  struct Stream : dictation::InputStream {
    explicit Stream(std::atomic<int>& open) : open_(open) { ++open_; }
    ~Stream() override { --open_; }
    // Refers to the microphone's own counter, so the microphone must outlive its streams.
    std::atomic<int>& open_;
  };

  common::Result<dictation::MicrophoneAccess> request_access() override {
    std::lock_guard lock(mutex_);
    ++access_requests_;
    return access_;
  }

  common::Result<dictation::OpenedInput> open_default_input(dictation::CaptureCallbacks callbacks) override {
    std::lock_guard lock(mutex_);
    // A refused open leaves before the callbacks are replaced and creates no stream, so the count
    // stays unchanged.
    if (open_error_) return common::fail(*open_error_);
    callbacks_ = std::move(callbacks);
    return dictation::OpenedInput{std::make_unique<Stream>(open_streams_), sample_rate_};
  }

  // Delivers mono float samples to the open take, as the capture thread would.
  void feed(const std::vector<float>& samples) {
    std::lock_guard lock(mutex_);
    dictation::push_f32(samples.data(), samples.size(), 1, *callbacks_.samples);
  }
  void break_stream(const std::string& error) {
    // The handler is copied under the lock but run after its release: one that called back into
    // this object would otherwise deadlock on the non-recursive mutex.
    std::function<void(const std::string&)> on_error;
    {
      std::lock_guard lock(mutex_);
      on_error = callbacks_.on_error;
    }
    on_error(error);
  }

  void set_access(common::Result<dictation::MicrophoneAccess> access) {
    std::lock_guard lock(mutex_);
    access_ = std::move(access);
  }
  void fail_open(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
  }
  int access_requests() {
    std::lock_guard lock(mutex_);
    return access_requests_;
  }
  int open_streams() const { return open_streams_.load(); }

  std::uint32_t sample_rate_ = 16000;

 private:
  std::mutex mutex_;
  common::Result<dictation::MicrophoneAccess> access_ = dictation::MicrophoneAccess::Authorized;
  std::optional<std::string> open_error_;
  dictation::CaptureCallbacks callbacks_;
  int access_requests_ = 0;
  std::atomic<int> open_streams_ = 0;
};

}  // namespace testing_support
