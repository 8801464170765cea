#include "system/long_writes.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <cstring>
#include <unistd.h>

#include "system/posix/signals.h"

namespace wave::system {

namespace {

char erase_bytes[512];
volatile sig_atomic_t erase_length = 0;
struct sigaction break_before {};

// Runs inside a signal handler: one write of fixed storage.
void erase_line()
{
    const auto length = static_cast<std::size_t>(erase_length);
    if (length > 0) {
        erase_length = 0;
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, erase_bytes, length);
    }
}

// The keyboard break erases the line, then goes where it went before: to
// the handler that was there (the repair's, which lets the copy finish, or
// the one that removes the new file), or to its default end.
void on_break(int signal_number, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    erase_line();
    if (break_before.sa_flags & SA_SIGINFO) {
        if (break_before.sa_sigaction)
            break_before.sa_sigaction(signal_number, info, context);
    } else if (break_before.sa_handler == SIG_DFL) {
        ::sigaction(SIGINT, &break_before, nullptr);
        ::raise(signal_number);
    } else if (break_before.sa_handler != SIG_IGN) {
        break_before.sa_handler(signal_number);
    }
    errno = saved_errno;
}

void install_erase()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    run_before_ending_signal(erase_line);
    // A break that was ignored from the start (a background job) stays so.
    struct sigaction previous {};
    if (::sigaction(SIGINT, nullptr, &previous) != 0)
        return;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
        return;
    break_before = previous;
    struct sigaction action {};
    action.sa_sigaction = on_break;
    action.sa_flags = SA_SIGINFO | (previous.sa_flags & SA_RESTART);
    action.sa_mask = previous.sa_mask;
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

void set_line_to_erase(const char* bytes, std::size_t count)
{
    if (count > sizeof erase_bytes)
        count = sizeof erase_bytes;
    if (count > 0)
        install_erase();
    // The length goes to 0 first, so that a signal meanwhile never writes
    // bytes half copied.
    erase_length = 0;
    std::memcpy(erase_bytes, bytes, count);
    erase_length = static_cast<sig_atomic_t>(count);
}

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
