#include "system/long_writes.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace wave::system {

int standard_error_columns()
{
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void start_write_back(int fd)
{
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

bool write_back_range(int fd, int64_t offset, int64_t count)
{
#ifdef SYNC_FILE_RANGE_WRITE
    // Waiting before as well as after: pages that a write-back started
    // earlier are still under way are waited for too, so the range is on
    // the disk when the call returns.
    constexpr unsigned int flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    int rc;
    do
        rc = ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count), flags);
    while (rc != 0 && errno == EINTR);
    // Where the call is not to be had the commit's sync does all of it; a
    // failed write is reported by that sync too.
    return rc == 0 || (errno != ENOSYS && errno != ESPIPE && errno != EINVAL);
#else
    (void)fd;
    (void)offset;
    (void)count;
    return false;
#endif
}

void ignore_file_size_signal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace wave::system
