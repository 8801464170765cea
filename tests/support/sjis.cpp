#include "sjis.h"

// The conversion itself is sjis_iconv.cpp on Linux, sjis_win32.cpp on Windows.

std::string utf8(std::string_view text)
{
    return std::string(text);
}

std::string lines_in(Encoding encoding, std::initializer_list<std::string_view> lines)
{
    std::string out;
    for (auto line : lines)
        out += encoding(line) + "\r\n";
    return out;
}

std::string sjis_line(std::string_view utf8)
{
    return sjis(utf8) + "\r\n";
}

std::string sjis_lines(std::initializer_list<std::string_view> lines)
{
    return lines_in(sjis, lines);
}
