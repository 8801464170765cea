/*
 * Sends bytes to standard error either by one bare write or by a full write that is skipped once
 * the stream is kept off.
 */
#include "system/standard_error.h"

#include "system/common.h"
#include "system/files.h"
#include "system/posix/signals.h"

#include <cerrno>
#include <unistd.h>

namespace wave::system {

void write_report_line(const char* bytes, std::size_t count)
{
    // One attempt: an interrupted or short write is not resumed.
    ssize_t ignored = ::write(STDERR_FILENO, bytes, count);
    (void)ignored;
}

void write_stderr(const char* bytes, std::size_t count)
{
    // Tested first, so a silenced call leaves the signal dispositions untouched.
    if (standard_error_kept_off())
        return;
    let_writes_fail_instead_of_signals();
    write_fully(STDERR_FILENO, bytes, count);
}

bool standard_error_is_terminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace wave::system
