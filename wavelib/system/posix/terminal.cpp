#include "system/terminal.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "system/posix/internal.h"
#include "system/posix/signals.h"

namespace wave::system {

namespace {

// How long the rest of an escape sequence may take to arrive. A terminal
// sends a key's sequence in one burst; an ESC with nothing behind it for this
// long is the Escape key itself.
constexpr int sequence_wait_ms = 100;
// Longer than any sequence a key sends; a runaway one is passed over.
constexpr std::size_t max_sequence = 16;

volatile sig_atomic_t break_flag = 0;

bool input_probed = false;
bool input_is_terminal = false;
bool input_ended = false;
int pushed_back = -1;

// Written before raw_active is set and read from the signal handlers, which
// only look at them while raw_active is 1.
struct termios saved_mode;
struct termios raw_mode;
volatile sig_atomic_t raw_active = 0;
bool hooks_installed = false;

void on_break(int)
{
    break_flag = 1;
}

// Every switch of the mode, in a handler or outside one, runs with the
// signals whose handlers switch it held back (system/posix/signals.h), so
// that no two switches interleave.
void switch_back()
{
    if (raw_active) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        raw_active = 0;
    }
}

void put_back_saved_mode()
{
    SignalsHeld held;
    switch_back();
}

// Back from a stop: the shell has put its own mode on the terminal meanwhile.
void on_continue(int)
{
    int saved_errno = errno;
    if (raw_active)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
    errno = saved_errno;
}

void install_restore_hooks()
{
    if (hooks_installed)
        return;
    hooks_installed = true;
    // The exit, or a signal that ends the program, leaves the terminal as it
    // was found.
    run_on_every_way_out(switch_back);
    catch_signal(SIGCONT, on_continue, false);
}

void enter_raw_mode()
{
    if (raw_active)
        return;
    if (::tcgetattr(STDIN_FILENO, &saved_mode) != 0)
        return;
    raw_mode = saved_mode;
    raw_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw_mode.c_lflag |= ISIG;
    raw_mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    install_restore_hooks();
    // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
    SignalsHeld held;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode) == 0)
        raw_active = 1;
}

void probe_input()
{
    if (input_probed)
        return;
    input_probed = true;
    input_is_terminal = ::isatty(STDIN_FILENO) == 1;
}

enum class Wait { ready, timed_out, broken };

// Waits until standard input has something to read (or has ended). SIGINT is
// held back between the look at the flag and the wait itself, and let through
// only inside ppoll, so that a break arriving just before the wait is not
// slept through.
Wait wait_for_input(int timeout_ms)
{
    sigset_t held, previous;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    for (;;) {
        ::sigprocmask(SIG_BLOCK, &held, &previous);
        if (break_flag) {
            ::sigprocmask(SIG_SETMASK, &previous, nullptr);
            return Wait::broken;
        }
        struct pollfd input {STDIN_FILENO, POLLIN, 0};
        struct timespec timeout {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        int rc = ::ppoll(&input, 1, timeout_ms < 0 ? nullptr : &timeout, &previous);
        int error = errno;
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (rc > 0)
            return Wait::ready; // POLLHUP, POLLERR and POLLNVAL too: the read tells
        if (rc == 0)
            return Wait::timed_out;
        if (error != EINTR)
            return Wait::ready;
        // Any other signal (SIGCONT): wait again.
    }
}

enum class Read { byte, ended, timed_out, broken };

// One byte of standard input; timeout_ms < 0 waits as long as it takes.
Read read_byte(uint8_t& byte, int timeout_ms)
{
    if (pushed_back >= 0) {
        byte = static_cast<uint8_t>(pushed_back);
        pushed_back = -1;
        return Read::byte;
    }
    if (input_ended)
        return Read::ended;
    for (;;) {
        Wait w = wait_for_input(timeout_ms);
        if (w == Wait::broken)
            return Read::broken;
        if (w == Wait::timed_out)
            return Read::timed_out;
        ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1)
            return Read::byte;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of the file or pipe, a hung-up terminal, or a closed or
        // unreadable standard input: from now on every key is Enter.
        input_ended = true;
        return Read::ended;
    }
}

// The rest of a sequence after ESC, as the terminal sent it; empty when the
// ESC stands alone. A byte after ESC that starts no sequence is kept for the
// next key.
std::string read_sequence(bool& broken)
{
    broken = false;
    std::string sequence;
    uint8_t byte;
    Read r = read_byte(byte, sequence_wait_ms);
    if (r == Read::broken)
        broken = true;
    if (r != Read::byte)
        return sequence;
    if (byte != '[' && byte != 'O') {
        pushed_back = byte;
        return sequence;
    }
    sequence.push_back(static_cast<char>(byte));
    while (sequence.size() < max_sequence) {
        r = read_byte(byte, sequence_wait_ms);
        if (r == Read::broken)
            broken = true;
        if (r != Read::byte)
            break;
        sequence.push_back(static_cast<char>(byte));
        if (sequence[0] == 'O' && sequence.size() == 2)
            break;
        if (sequence == "[[")
            continue; // the Linux console's F1 to F5: "[[A" to "[[E"
        if (sequence.size() >= 2 && byte >= 0x40 && byte <= 0x7E)
            break; // the final byte of a control sequence
    }
    return sequence;
}

InputKey terminal_key()
{
    for (;;) {
        uint8_t byte;
        Read r = read_byte(byte, -1);
        if (r == Read::broken)
            return {InputKey::break_wait, 0};
        if (r != Read::byte)
            return {InputKey::character, key_enter};
        if (byte == 0)
            return {InputKey::no_character, scan_ctrl_at};
        if (byte != key_escape)
            return {InputKey::character, byte};
        bool broken;
        std::string sequence = read_sequence(broken);
        if (broken)
            return {InputKey::break_wait, 0};
        if (sequence.empty())
            return {InputKey::character, key_escape};
        if (std::optional<uint8_t> code = scan_code_of(sequence))
            return {InputKey::no_character, *code};
        // Not a key this program knows: passed over, and the wait goes on.
    }
}

InputKey piped_key()
{
    uint8_t byte;
    Read r = read_byte(byte, -1);
    if (r == Read::broken)
        return {InputKey::break_wait, 0};
    if (r != Read::byte || byte == '\n')
        return {InputKey::character, key_enter};
    return {InputKey::character, byte};
}

// "1;5" gives 1; an empty list gives fallback. Anything but digits and ";"
// (a private marker such as "?") gives nothing.
std::optional<int> first_parameter(std::string_view parameters, int fallback)
{
    for (char c : parameters)
        if ((c < '0' || c > '9') && c != ';')
            return std::nullopt;
    std::string_view first = parameters.substr(0, parameters.find(';'));
    if (first.empty())
        return fallback;
    if (first.size() > 4)
        return std::nullopt;
    int value = 0;
    for (char c : first)
        value = value * 10 + (c - '0');
    return value;
}

std::optional<uint8_t> letter_key(char final)
{
    switch (final) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return scan_right;
    case 'D': return scan_left;
    case 'H': return scan_home;
    case 'F': return scan_end;
    case 'P': return static_cast<uint8_t>(scan_f1);
    case 'Q': return static_cast<uint8_t>(scan_f1 + 1);
    case 'R': return static_cast<uint8_t>(scan_f1 + 2);
    case 'S': return static_cast<uint8_t>(scan_f1 + 3);
    default: return std::nullopt;
    }
}

// The VT220 keys, "[n~".
std::optional<uint8_t> tilde_key(int n)
{
    switch (n) {
    case 1: case 7: return scan_home;
    case 2: return scan_insert;
    case 3: return scan_delete;
    case 4: case 8: return scan_end;
    case 5: return scan_page_up;
    case 6: return scan_page_down;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(scan_f1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(scan_f1 + 5 + (n - 17));
    case 23: return scan_f11;
    case 24: return scan_f12;
    default: return std::nullopt;
    }
}

} // namespace

void catch_break()
{
    catch_signal(SIGINT, on_break, true);
}

bool take_break()
{
    if (!break_flag)
        return false;
    break_flag = 0;
    return true;
}

InputKey next_key()
{
    probe_input();
    if (!input_is_terminal)
        return piped_key();
    enter_raw_mode();
    return terminal_key();
}

void discard_typed_ahead()
{
    probe_input();
    pushed_back = -1;
    if (input_is_terminal)
        ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void restore_terminal()
{
    put_back_saved_mode();
}

bool console_closes_at_end()
{
    return false;
}

//   sequence          key        code
//   [A  OA            Up         72
//   [B  OB            Down       80
//   [C  OC            Right      77
//   [D  OD            Left       75
//   [H  OH  [1~  [7~  Home       71
//   [F  OF  [4~  [8~  End        79
//   [2~               Insert     82
//   [3~               Delete     83
//   [5~               Page Up    73
//   [6~               Page Down  81
//   OP..OS  [11~..[15~  [[A..[[E     F1 to F5   59 to 63
//   [17~..[21~                       F6 to F10  64 to 68
//   [23~  [24~                       F11, F12   133, 134
// "[1;2P" and the like (a modified F1 to F4) count as the plain key.
std::optional<uint8_t> scan_code_of(std::string_view sequence)
{
    if (sequence.size() < 2)
        return std::nullopt;
    if (sequence[0] == 'O')
        return sequence.size() == 2 ? letter_key(sequence[1]) : std::nullopt;
    if (sequence[0] != '[')
        return std::nullopt;
    if (sequence.size() == 3 && sequence[1] == '[') {
        char f = sequence[2];
        if (f >= 'A' && f <= 'E')
            return static_cast<uint8_t>(scan_f1 + (f - 'A'));
        return std::nullopt;
    }
    char final = sequence.back();
    std::string_view parameters = sequence.substr(1, sequence.size() - 2);
    std::optional<int> n = first_parameter(parameters, 1);
    if (!n)
        return std::nullopt;
    if (final == '~')
        return tilde_key(*n);
    // A letter key carries no number of its own; a first parameter other
    // than 1 is not one of these keys.
    if (*n != 1)
        return std::nullopt;
    return letter_key(final);
}

} // namespace wave::system
