#include "system/long_writes.h"

#include <windows.h>

namespace wave::system {

int standard_error_columns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// A console's Ctrl-C or Ctrl-Break ends the program with its window's
// cursor wherever the line left it; there is no signal path to write from.
void set_line_to_erase(const char*, std::size_t)
{
}

} // namespace wave::system
