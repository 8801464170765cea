#include "system/long_writes.h"

#include <cstddef>
#include <csignal>
#include <sys/ioctl.h>
#include <cstring>
#include <unistd.h>

#include "system/posix/signals.h"

namespace wave::system {

namespace {

char erase_bytes[512];
volatile sig_atomic_t erase_length = 0;

// May run inside a signal handler: one write of fixed storage.
void erase_line()
{
    const auto length = static_cast<std::size_t>(erase_length);
    if (length > 0) {
        erase_length = 0;
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, erase_bytes, length);
    }
}

void install_erase()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        run_on_every_way_out(erase_line);
    }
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

} // namespace wave::system
