// What the sign-up, sign-in and account pages accept of an address and a
// password.
#pragma once

#include <cstddef>

namespace orvane::web::pages {

// Counted in Unicode scalar values, at sign-up and at a password change.
inline constexpr std::size_t kMinPasswordLength = 12;
// The longest address (as stored, normalised) and password accepted, in bytes;
// a longer password is refused at sign-in too, before any hash.
inline constexpr std::size_t kMaxEmailBytes = 254;
inline constexpr std::size_t kMaxPasswordBytes = 1'024;

}  // namespace orvane::web::pages
