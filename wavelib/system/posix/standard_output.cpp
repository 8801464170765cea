#include "system/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "system/common.h"
#include "system/posix/internal.h"
#include "system/posix/signals.h"

namespace wave::system {

namespace {

// Where the console's text goes: standard output, unless the program has
// found that it must not write a byte there.
int console_fd = STDOUT_FILENO;


} // namespace

void prepare_stdout()
{
    // A pipe whose reader has gone is EPIPE (32), and a file under a
    // file-size limit a short write (101), instead of a signal that ends the
    // program.
    let_writes_fail_instead_of_signals();
}

void write_stdout(const char* bytes, std::size_t count)
{
    // A non-blocking standard output (a pipe shared with a slow reader) is
    // waited on until it takes more.
    int error = 0;
    if (write_all(console_fd, bytes, count, error, true) == count)
        return;
    // A full disk, a quota or a file-size limit is the short write (101),
    // even where part of the block went out first, followed by the
    // system's reason. Any other refusal reports the
    // system's error number: a pipe that closes part way through a block is
    // EPIPE (32), whatever part of it went out before.
    if (error == 0 || error == ENOSPC || error == EFBIG || error == EDQUOT)
        report_failed_write(short_write_error, error);
    report_failed_write(error);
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

} // namespace wave::system
