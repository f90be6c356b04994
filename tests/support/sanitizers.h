// Whether this build runs under a sanitizer, whose slowdown and shadow memory
// the few wall-clock and memory bounds of the tests allow for.
#pragma once

namespace orvane::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace orvane::testing
