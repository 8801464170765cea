/*
 * Sends bytes to the process's standard error, looking the handle up again on each call. Where
 * there is none, null or invalid, the text is dropped, and a failed write is not reported to the
 * caller.
 */
#include "system/standard_error.h"

#include <algorithm>

#include "system/common.h"
#include "system/win32/internal.h"

namespace wave::system {

void write_report_line(const char* bytes, std::size_t count)
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written;
    if (error != INVALID_HANDLE_VALUE && error != nullptr)
        WriteFile(error, bytes, static_cast<DWORD>(count), &written, nullptr);
}

void write_stderr(const char* bytes, std::size_t count)
{
    // Only this way out heeds the switch; write_report_line writes even while standard error is
    // kept off.
    if (standard_error_kept_off())
        return;
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return;
    if (win32::is_console(handle)) {
        win32::write_console(handle, bytes, count);
        return;
    }
    DWORD error;
    win32::write_handle(handle, bytes, count, error);
}

bool standard_error_is_terminal()
{
    return win32::is_console(GetStdHandle(STD_ERROR_HANDLE));
}

} // namespace wave::system
