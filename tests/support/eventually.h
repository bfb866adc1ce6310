#pragma once
// Polling for a state that other threads or processes bring about in their own time.
#include <chrono>
#include <functional>

namespace testing_support {

// Checks `done` every 10 ms until it holds; false once `timeout` has passed.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace testing_support
