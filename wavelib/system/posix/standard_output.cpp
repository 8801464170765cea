#include "system/standard_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include "system/standard_error.h"

namespace wave::system {

namespace {

constexpr int short_write_error = 101;

// Where the console's text goes: standard output, unless the program has
// found that it must not write a byte there.
int console_fd = STDOUT_FILENO;

// A standard output left non-blocking by whoever set it up (a pipe shared
// with a slow reader) is waited on until it takes more.
bool wait_until_writable(int fd)
{
    struct pollfd out {fd, POLLOUT, 0};
    int rc;
    do
        rc = ::poll(&out, 1, -1);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && (out.revents & POLLNVAL) == 0;
}

} // namespace

void prepare_stdout()
{
    std::signal(SIGPIPE, SIG_IGN);
    // Standard output on a file under a file-size limit: the write comes
    // back short (101) instead of SIGXFSZ ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

void write_stdout(const char* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(console_fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable(console_fd))
            continue;
        // A full disk or a file-size limit is the short write (101), even
        // where part of the block went out first. Any other refusal reports
        // the system's error number: a pipe that closes part way through a
        // block is EPIPE (32), whatever part of it went out before.
        if (n < 0 && errno != ENOSPC && errno != EFBIG)
            report_failed_write(errno);
        if (n <= 0)
            report_failed_write(short_write_error);
        done += static_cast<std::size_t>(n);
    }
}

void send_console_to_standard_error()
{
    console_fd = STDERR_FILENO;
}

bool console_is_terminal()
{
    // Asked once per stream: a listing asks for every file.
    static int asked_fd = -1;
    static bool terminal = false;
    if (asked_fd != console_fd) {
        asked_fd = console_fd;
        terminal = ::isatty(console_fd) == 1;
    }
    return terminal;
}

void report_failed_write(int error_number)
{
    if (error_number < 0 || error_number > 255)
        error_number = short_write_error;
    char report[64];
    int length = std::snprintf(report, sizeof report, "Runtime error %03d at stdout.\r\n", error_number);
    // Nothing more can be done if standard error fails as well, and nothing
    // goes there at all where it is a file the program must not write.
    if (!standard_error_kept_off()) {
        ssize_t ignored = ::write(STDERR_FILENO, report, static_cast<std::size_t>(length));
        (void)ignored;
    }
    // exit, not _exit: the exit hooks still run, and the keyboard's hook puts
    // a terminal left in raw mode back as it was.
    std::exit(error_number);
}

} // namespace wave::system
