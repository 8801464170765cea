// Small text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wave {

// A copy with the ASCII letters a to z made upper case; every other byte,
// the bytes of double-byte characters included, is left as it is.
std::string upper_case(std::string_view s);

// A file name as a terminal may show it: each byte 00h to 1Fh and 7Fh
// becomes "?", as ls shows them, so that a name cannot move the cursor or
// send the terminal an escape sequence. Every other byte stays.
std::string printable_name(std::string_view name);

// Text to a signed 32-bit integer: leading blanks, one optional sign, then
// decimal digits or "$" and hexadecimal digits, running to the end of the
// text. Any malformed text gives 0; error_position, when asked for, receives
// the 1-based position where the parse stopped, or 0 on success.
int32_t parse_long(std::string_view text, int* error_position = nullptr);

} // namespace wave
