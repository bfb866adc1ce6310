#pragma once
// A reply that must reach its caller exactly once, whoever ends up calling it: the first call is
// passed on, later ones are dropped. Safe to call from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace common {

template <class... Args>
std::function<void(Args...)> answer_once(std::function<void(Args...)> answer) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, answer = std::move(answer)](Args... args) {
    if (!answered->exchange(true)) answer(std::forward<Args>(args)...);
  };
}

}  // namespace common
