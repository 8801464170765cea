// Expected console bytes, derived from readable UTF-8 text through the C
// library's converter, independently of the programs' own texts.
#pragma once

#include <string>
#include <string_view>

// The UTF-8 text in Shift_JIS (code page 932).
std::string sjis(std::string_view utf8);

// The text in Shift_JIS followed by CR LF.
std::string sjis_line(std::string_view utf8);

// Lines joined as the programs end them, each with CR LF.
std::string sjis_lines(std::initializer_list<std::string_view> lines);
