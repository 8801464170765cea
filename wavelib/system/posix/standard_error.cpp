#include "system/standard_error.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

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
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(STDERR_FILENO, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

bool standard_error_is_terminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace wave::system
