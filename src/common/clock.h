#pragma once
// Wall-clock time that tests can pin, for names made from the current time.
#include <cstdint>
#include <optional>

namespace common {

// Unix time in milliseconds; 0 when the clock reads earlier than 1970.
std::uint64_t now_unix_ms();

// Unix time in whole seconds; 0 when the clock reads earlier than 1970.
std::uint64_t now_unix_secs();

// Pins the clock at `unix_ms` (tests only); std::nullopt returns to the system clock.
void set_fake_clock(std::optional<std::uint64_t> unix_ms);

}  // namespace common
