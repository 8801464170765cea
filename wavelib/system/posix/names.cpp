#include "system/names.h"

namespace wave::system {

// A name is the bytes the directory holds; the terminal's conversion, if
// any, is the console's.
std::string shown_name(std::string_view name)
{
    return std::string(name);
}

std::string with_last_byte_replaced(const std::string& name, char replacement)
{
    std::string replaced = name;
    if (!replaced.empty())
        replaced.back() = replacement;
    return replaced;
}

} // namespace wave::system
