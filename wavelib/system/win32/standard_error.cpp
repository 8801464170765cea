#include "system/standard_error.h"

#include <algorithm>

#include "system/win32/internal.h"

namespace wave::system {

namespace {

bool kept_off = false;

} // namespace

void keep_off_standard_error()
{
    kept_off = true;
}

bool standard_error_kept_off()
{
    return kept_off;
}

void write_stderr(const char* bytes, std::size_t count)
{
    if (kept_off)
        return;
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return;
    if (win32::is_console(handle)) {
        win32::write_console(handle, bytes, count);
        return;
    }
    std::size_t done = 0;
    while (done < count) {
        DWORD written = 0;
        DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        if (!WriteFile(handle, bytes + done, ask, &written, nullptr) || written == 0)
            return;
        done += written;
    }
}

bool standard_error_is_terminal()
{
    return win32::is_console(GetStdHandle(STD_ERROR_HANDLE));
}

} // namespace wave::system
