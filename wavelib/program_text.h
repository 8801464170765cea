// The program's own texts and the encodings the console writes them in.
//
// Every text stands once in its program's texts.cpp, readable, as
// WAVE_TEXT("このファイルは正常です."). Those files are compiled with
// -fexec-charset=CP932, so the ordinary literal becomes the Shift_JIS bytes
// the programs have always written, while the u8 literal of the same text
// stays UTF-8: both forms come from the one text, with no copy to keep in
// step by hand.
#pragma once

#include <string_view>

namespace wave {

// The encodings a program's own texts are written in: Shift_JIS (code page
// 932) everywhere, UTF-8 on a terminal whose locale is UTF-8.
enum class TextEncoding {
    shift_jis,
    utf8,
};

// The streams the console writes to; each has an encoding of its own.
enum class OutputStream {
    standard_output,
    standard_error,
};

struct ProgramText {
    std::string_view shift_jis;
    std::u8string_view utf8;

    std::string_view in(TextEncoding encoding) const
    {
        if (encoding == TextEncoding::shift_jis)
            return shift_jis;
        return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
    }
};

} // namespace wave

#define WAVE_TEXT(literal) ::wave::ProgramText{literal, u8##literal}
