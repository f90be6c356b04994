// Hexadecimal digits of bytes, and the value of a digit read back.
#pragma once

#include <string>
#include <string_view>

namespace orvane::hex {

enum class Case { lower, upper };

// Two digits per byte, high nibble first.
std::string encode(std::string_view bytes, Case letters = Case::lower);
// Appends "%XX" with capital digits, as percent-encoding writes a byte.
void append_percent_byte(std::string& out, unsigned char byte);
// 0 to 15, or -1 when `c` is not a hex digit (either case).
int digit_value(char c);

}  // namespace orvane::hex
