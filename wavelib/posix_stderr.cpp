/*
 * Writes a byte range to standard error, resuming after partial writes and interrupted calls and
 * giving up at any other failure.
 */
#include "posix_stderr.h"

#include <cerrno>
#include <unistd.h>

namespace wave::posix {

void write_stderr(const char* bytes, std::size_t count)
{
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

} // namespace wave::posix
