/*
 * Keeps a map from accelerator to handler and a log of the calls that changed or tried to change
 * it. Tests read the log and the map to check what was asked for and what is still held, and play
 * key events through the stored handlers.
 */
#pragma once
// A shortcut service that records registrations and refuses the accelerators it is told to.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dictation/shortcut.h"

namespace testing_support {

class FakeShortcuts : public dictation::ShortcutService {
 public:
  common::Status register_accelerator(const std::string& accelerator, dictation::ShortcutHandler handler) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("register " + accelerator);
    // The attempt is already logged here, so a refused accelerator appears in the calls but gains
    // no handler.
    if (refused_.contains(accelerator)) return common::fail("taken: " + accelerator);
    handlers_[accelerator] = std::move(handler);
    return {};
  }
  common::Status unregister_accelerator(const std::string& accelerator) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("unregister " + accelerator);
    handlers_.erase(accelerator);
    return {};
  }

  void refuse(const std::string& accelerator) { refused_.insert(accelerator); }
  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex_);
    // Empties the log as it returns it, so the next check sees just later calls.
    return std::exchange(calls_, {});
  }
  std::set<std::string> registered() {
    std::lock_guard lock(mutex_);
    std::set<std::string> names;
    for (const auto& [name, handler] : handlers_) names.insert(name);
    return names;
  }
  // Plays a press or release of a registered accelerator.
  void press(const std::string& accelerator, dictation::ShortcutState state) {
    dictation::ShortcutHandler handler;
    {
      std::lock_guard lock(mutex_);
      // Throws if the accelerator is not registered, so a test cannot press a key that was
      // released or refused.
      handler = handlers_.at(accelerator);
    }
    handler(state);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::set<std::string> refused_;
  std::map<std::string, dictation::ShortcutHandler> handlers_;
};

}  // namespace testing_support
