// The conversion through Windows' own code page tables.
#include "sjis.h"

#include <stdexcept>
#include <string>

#include <windows.h>

std::string sjis(std::string_view utf8)
{
    // MultiByteToWideChar reports a length of zero as an error, so the empty text must return
    // before it.
    if (utf8.empty())
        return {};
    // This call only measures, and its flag makes malformed UTF-8 fail here. The second call
    // converts the same bytes and can do without the flag.
    int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                          nullptr, 0);
    if (wide_length <= 0)
        throw std::runtime_error("not UTF-8: " + std::string(utf8));
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wide_length);
    BOOL lossy = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a character missing from the code page could become a lookalike
    // with lossy still FALSE.
    int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, nullptr, 0, nullptr, &lossy);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, out.data(), length, nullptr, &lossy);
    if (length <= 0 || lossy)
        throw std::runtime_error("text not convertible to CP932: " + std::string(utf8));
    return out;
}
