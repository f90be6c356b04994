// The time a component reads, handed to it so that tests can set it instead
// of waiting for it to pass. An empty clock reads the system's own.
#pragma once

#include <chrono>
#include <functional>

namespace orvane::clock {

using WallClock = std::function<std::chrono::system_clock::time_point()>;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline std::chrono::system_clock::time_point read(const WallClock& clock) {
  return clock ? clock() : std::chrono::system_clock::now();
}
inline std::chrono::steady_clock::time_point read(const SteadyClock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

}  // namespace orvane::clock
