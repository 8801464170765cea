// Expected console bytes, derived from readable UTF-8 text through the C
// library's converter (Windows' own code page tables in the Windows build),
// independently of the programs' own texts.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The UTF-8 text in Shift_JIS (code page 932).
std::string sjis(std::string_view utf8);

// The text as a UTF-8 terminal gets it: the readable text itself, which the
// tests' sources hold in UTF-8.
std::string utf8(std::string_view text);

// One of the two above: how a console encodes the programs' own texts.
using Encoding = std::string (*)(std::string_view);

// Lines in the encoding, each ended with CR LF.
std::string lines_in(Encoding encoding, std::initializer_list<std::string_view> lines);

// The text in Shift_JIS followed by CR LF.
std::string sjis_line(std::string_view utf8);

// Lines joined as the programs end them, each with CR LF.
std::string sjis_lines(std::initializer_list<std::string_view> lines);
