// What a terminal shows for bytes written to it: the rows of characters left
// once the cursor's moves (CR, LF, BS) and the overwrites are done, each row
// without its trailing blanks, and the display columns of a text. A UTF-8
// terminal measures a character as the C library's wcwidth does under
// C.UTF-8 (two columns for East Asian Wide and Fullwidth, one for ASCII and
// half-width katakana) and shows a byte that forms no character as U+FFFD;
// a Shift_JIS terminal gives a lead byte and its trail two columns and any
// other byte one. A character written over half of a wide one blanks the
// other half, as terminals do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class ScreenEncoding { utf8, shift_jis };

std::vector<std::string> screen_rows(std::string_view bytes, ScreenEncoding encoding);

// The columns a UTF-8 terminal gives the text.
std::size_t display_columns(std::string_view utf8);
