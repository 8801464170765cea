#include "system/encoding.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <unistd.h>

namespace wave::system {

namespace {

bool is_utf8_name(std::string_view codeset)
{
    return (codeset.size() == 5 && ::strncasecmp(codeset.data(), "UTF-8", 5) == 0) ||
           (codeset.size() == 4 && ::strncasecmp(codeset.data(), "UTF8", 4) == 0);
}

// The locale that rules the character type, as setlocale picks it: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty.
std::string_view character_type_locale_name()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return {};
}

// A locale that is not installed still names its character set, as in
// "ja_JP.UTF-8" or "en_US.utf8@euro": language_territory.codeset@modifier.
bool locale_name_says_utf8(std::string_view name)
{
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return false;
    std::string_view codeset = name.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return is_utf8_name(codeset);
}

bool user_locale_is_utf8()
{
    // The user's character type is looked at and the program's own put back,
    // so that nothing else the C library does changes with it.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current ? current : "C";
    if (!std::setlocale(LC_CTYPE, "")) // not installed: the program's locale is unchanged
        return locale_name_says_utf8(character_type_locale_name());
    const char* codeset = ::nl_langinfo(CODESET);
    bool utf8 = codeset && is_utf8_name(codeset);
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

TextEncoding keyboard_encoding()
{
    if (::isatty(STDIN_FILENO) && user_locale_is_utf8())
        return TextEncoding::utf8;
    return TextEncoding::shift_jis;
}

} // namespace wave::system
