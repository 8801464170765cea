// Small text helpers.
#pragma once

#include <cstddef>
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

// A file name as the listing shows it on a terminal of the encoding: on a
// Shift_JIS terminal printable_name's form; on a UTF-8 terminal the same for
// a name that is UTF-8, and for one that is not UTF-8 but whole Shift_JIS
// characters its characters converted to UTF-8 (a pair code page 932 has no
// character for, and each control character, as "?").
std::string terminal_name(std::string_view name, TextEncoding encoding);

// The columns a terminal of the encoding gives text that is whole characters
// of it: in Shift_JIS its bytes, in UTF-8 two for each East Asian Wide and
// Fullwidth character, none for combining marks and format characters, one
// for every other.
std::size_t display_columns(std::string_view text, TextEncoding encoding);

// The character at the start of bytes in the encoding. In Shift_JIS a code
// is the character's byte or its lead and trail byte (81h 40h is 8140h); in
// UTF-8 its code point.
struct CharacterStart {
    enum Kind {
        whole,      // the first length bytes make a character
        unfinished, // all the bytes begin one that is not yet complete
        invalid,    // the first byte begins none
    };
    Kind kind = invalid;
    std::size_t length = 0;
    uint32_t code = 0;
};
CharacterStart character_start(std::string_view bytes, TextEncoding encoding);

// True for a character a terminal acts on instead of showing it: C0 controls,
// DEL, and the C1 controls U+0080 to U+009F (in UTF-8 only: in Shift_JIS
// those bytes are lead bytes).
bool is_control_character(uint32_t code, TextEncoding encoding);

// The columns a UTF-8 terminal gives a code point: 0, 1 or 2.
int code_point_columns(uint32_t code);

// Text to a signed 32-bit integer: leading blanks, one optional sign, then
// decimal digits or "$" and hexadecimal digits, running to the end of the
// text. Any malformed text gives 0; error_position, when asked for, receives
// the 1-based position where the parse stopped, or 0 on success.
int32_t parse_long(std::string_view text, int* error_position = nullptr);

} // namespace wave
