// The conversion through the C library's iconv.
#include "sjis.h"

#include <iconv.h>
#include <stdexcept>

// An empty text comes back empty. A malformed or unconvertible one throws, so an expectation is
// never cut short.
std::string sjis(std::string_view utf8)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no CP932 converter");
    // No character takes more bytes in CP932 than in UTF-8, so the output cannot run out of room.
    std::string out(utf8.size() * 2 + 8, '\0');
    char* in_p = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* out_p = out.data();
    std::size_t out_left = out.size();
    std::size_t rc = iconv(cd, &in_p, &in_left, &out_p, &out_left);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || in_left != 0)
        throw std::runtime_error("text not convertible to CP932: " + std::string(utf8));
    // out_left is what iconv left unused: a three-byte kana gets a 14-byte buffer, leaves 12 and
    // is cut to 2.
    out.resize(out.size() - out_left);
    return out;
}
