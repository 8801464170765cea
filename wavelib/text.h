// Small text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program_text.h"

namespace wave {

// A copy with the ASCII letters a to z made upper case; every other byte,
// the bytes of double-byte characters included, is left as it is.
std::string upper_case(std::string_view s);

// A file name as a terminal may show it, so that a name cannot move the
// cursor, set the window's title or send any other control sequence: each
// control character (00h to 1Fh, 7Fh, and in UTF-8 also U+0080 to U+009F,
// the C1 controls that an 8-bit terminal obeys) becomes "?", and so does each
// byte that is not part of a whole character of the encoding the terminal
// reads. In Shift_JIS, 80h to 9Fh then reach the terminal only as the lead
// bytes of double-byte characters. Every other byte stays.
std::string printable_name(std::string_view name, TextEncoding encoding);

// Text to a signed 32-bit integer: leading blanks, one optional sign, then
// decimal digits or "$" and hexadecimal digits, running to the end of the
// text. Any malformed text gives 0; error_position, when asked for, receives
// the 1-based position where the parse stopped, or 0 on success.
int32_t parse_long(std::string_view text, int* error_position = nullptr);

} // namespace wave
