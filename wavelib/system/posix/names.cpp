#include "system/names.h"

namespace wave::system {

// A name is the bytes the directory holds; the terminal's conversion, if
// any, is the console's.
std::string shown_name(std::string_view name)
{
    return std::string(name);
}

std::size_t last_character_length(const std::string& name)
{
    return name.empty() ? 0 : 1;
}

} // namespace wave::system
