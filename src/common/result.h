#pragma once
// Every fallible operation returns a value or one human-readable error text.
#include <expected>
#include <string>
#include <utility>

namespace common {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace common

// Unwraps a Result into `var`, or returns its error from the enclosing function.
#define MU_CONCAT_INNER(a, b) a##b
#define MU_CONCAT(a, b) MU_CONCAT_INNER(a, b)
#define MU_TRY_IMPL(tmp, var, expr)                        \
  auto tmp = (expr);                                       \
  if (!tmp) return ::common::fail(std::move(tmp).error()); \
  var = std::move(*tmp)
#define MU_TRY(var, expr) MU_TRY_IMPL(MU_CONCAT(mu_try_, __LINE__), var, expr)

// Returns the error of a Status-like expression from the enclosing function.
#define MU_CHECK(expr)                                                               \
  do {                                                                               \
    auto mu_check_result = (expr);                                                   \
    if (!mu_check_result) return ::common::fail(std::move(mu_check_result).error()); \
  } while (0)
