#include "system/encoding.h"

#include <clocale>
#include <langinfo.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace wave::system {

namespace {

bool user_locale_is_utf8()
{
    // The user's character type is looked at and the program's own put back,
    // so that nothing else the C library does changes with it.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current ? current : "C";
    if (!std::setlocale(LC_CTYPE, ""))
        return false;
    const char* codeset = ::nl_langinfo(CODESET);
    bool utf8 = codeset && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
    std::setlocale(LC_CTYPE, previous.c_str());
    return utf8;
}

} // namespace

TextEncoding text_encoding_of(OutputStream stream)
{
    int fd = stream == OutputStream::standard_error ? STDERR_FILENO : STDOUT_FILENO;
    if (::isatty(fd) && user_locale_is_utf8())
        return TextEncoding::utf8;
    return TextEncoding::shift_jis;
}

} // namespace wave::system
