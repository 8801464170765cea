/*
 * Copies the C argument array into owned strings.
 */
#include "system/arguments.h"

namespace wave::system {

std::vector<std::string> command_arguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    // Skips argv[0]; argc 0 or 1 yields an empty list.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

} // namespace wave::system
