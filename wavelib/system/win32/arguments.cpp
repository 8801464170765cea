#include "system/arguments.h"

#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace wave::system {

namespace {

// The raw line after the program's name: a name in double quotes runs to
// the closing quote, any other to the first blank or tab.
std::string command_tail(const char* line)
{
    const char* p = line;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    return p;
}

// The C runtime hands main a copy of the arguments it parsed: the process's
// own are recognised by their bytes.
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
        const char* line = GetCommandLineA();
        return {command_tail(line ? line : "")};
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

} // namespace wave::system
