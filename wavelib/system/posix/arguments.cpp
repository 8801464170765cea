#include "posix_command_line.h"

namespace wave::posix {

std::vector<std::string> command_arguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

} // namespace wave::posix
