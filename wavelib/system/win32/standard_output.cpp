#include "system/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "system/common.h"
#include "system/win32/internal.h"

namespace wave::system {

namespace {

constexpr int broken_pipe_error = 32;
constexpr int no_output_error = 9;

// Where the console's text goes: standard output, unless the program has
// found that it must not write a byte there.
DWORD console_stream = STD_OUTPUT_HANDLE;

// The report's number for a refused write, the same as the Linux build gives
// in the same situation: 32 for a pipe whose reader has gone, 9 for a
// standard output that is missing or not open for writing, 101 for a full
// disk; any other code by its C library number.
int report_number_of(DWORD code)
{
    switch (code) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
        return broken_pipe_error;
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:
        return no_output_error;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return short_write_error;
    default: {
        int number = win32::error_number_of(code);
        return number != 0 ? number : short_write_error;
    }
    }
}

} // namespace

void prepare_stdout()
{
}

void write_stdout(const char* bytes, std::size_t count)
{
    HANDLE handle = GetStdHandle(console_stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        report_failed_write(no_output_error);
    if (win32::is_console(handle)) {
        if (!win32::write_console(handle, bytes, count))
            report_failed_write(report_number_of(GetLastError()));
        return;
    }
    DWORD error = 0;
    if (win32::write_handle(handle, bytes, count, error) < count)
        report_failed_write(error != 0 ? report_number_of(error) : short_write_error, win32::error_number_of(error));
}

void send_console_to_standard_error()
{
    console_stream = STD_ERROR_HANDLE;
}

bool console_is_terminal()
{
    return win32::is_console(GetStdHandle(console_stream));
}

} // namespace wave::system
