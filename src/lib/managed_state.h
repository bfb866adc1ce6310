#pragma once
// Managed state: one shared instance per type, registered at start-up and never removed.
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace lib {

class ManagedState {
 public:
  // Registers `value` as the instance of T; a second registration of T is ignored (returns false).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered instance of T, or null when T is not managed.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(std::type_index(typeid(T)));
    return found == values_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace lib
