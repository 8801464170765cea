#include "system/arguments.h"

#include <cstdlib>
#include <cstring>

#include <cwchar>

#include "system/win32/internal.h"

namespace wave::system {

namespace {

// The raw line after the program's name: a name in double quotes runs to
// the closing quote, any other to the first blank or tab.
// The line is taken in UTF-16, so that every name Windows allows reaches
// the program whole, and handed on in UTF-8, the library's form of a name
// (no byte of a longer character is 00h to 20h, so the words split as
// before).
std::string command_tail(const wchar_t* line)
{
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    return win32::utf8_from(p, std::wcslen(p));
}

// The C runtime hands main a copy of the arguments it parsed: the process's
// own are recognised by their bytes. Other arguments (a test's) are taken as
// UTF-8.
bool are_process_arguments(int argc, char** argv)
{
    if (argc != __argc || !__argv)
        return false;
    for (int i = 0; i < argc; ++i)
        if (!argv[i] || !__argv[i] || std::strcmp(argv[i], __argv[i]) != 0)
            return false;
    return true;
}

} // namespace

std::vector<std::string> command_arguments(int argc, char** argv)
{
    if (are_process_arguments(argc, argv)) {
        const wchar_t* line = GetCommandLineW();
        return {command_tail(line ? line : L"")};
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

} // namespace wave::system
