// The program's own texts and the encodings the console writes them in.
//
// Every text stands once in its program's texts.cpp (the library's in
// library_texts.cpp), readable, as WAVE_TEXT("このファイルは正常です.").
// Those files are not compiled as they stand: the build compiles a copy in
// which cmake/shift_jis_texts.py has made each WAVE_TEXT a ProgramText with
// the Shift_JIS bytes spelled out beside the UTF-8 literal, so both forms
// come from the one text, with no copy to keep in step by hand and no
// compiler option for the code page. WAVE_TEXT is therefore defined nowhere.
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

