/*
 * Keeps a log of every HUD and clipboard request under one mutex, so a test can program faults and
 * read results while dictation works on other threads. A request is logged before its programmed
 * outcome applies, so refused and throwing attempts appear in calls() too. The text of a refused
 * clipboard write is in the log but leaves clipboard() unchanged.
 */
#pragma once
// A DictationDesktop for headless tests: records what dictation asked of the HUD and the clipboard.
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "lib/dictation_desktop.h"

namespace testing_support {

class FakeDictationDesktop : public lib::DictationDesktop {
 public:
  common::Status show_hud() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("show");
    // The count rises on each show, whatever its outcome: with throwing_show_ at 2, the first
    // passes and the second throws. The default 0 matches no show, since counting starts at 1. The
    // throw comes before show_error_ is looked at.
    if (++show_count_ == throwing_show_) throw std::bad_alloc();
    if (show_error_) return common::fail(*show_error_);
    return {};
  }
  void hide_hud() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("hide");
  }
  common::Status write_clipboard_text(const std::string& text) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("clipboard:" + text);
    if (clipboard_error_) return common::fail(*clipboard_error_);
    clipboard_ = text;
    return {};
  }

  void fail_show(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    show_error_ = std::move(error);
  }
  // The `nth` showing of the HUD (counting from 1) throws, as an allocation that fails would.
  void throw_on_show(int nth) {
    std::lock_guard lock(mutex_);
    throwing_show_ = nth;
  }
  void fail_clipboard(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    clipboard_error_ = std::move(error);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::string clipboard() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::optional<std::string> show_error_;
  std::optional<std::string> clipboard_error_;
  int show_count_ = 0;
  int throwing_show_ = 0;
  std::string clipboard_;
};

}  // namespace testing_support
