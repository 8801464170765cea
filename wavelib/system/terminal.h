// The keyboard as POSIX offers it: standard input, raw terminal mode, the
// escape sequences of keys without a character, and the break signal.
//
// On a terminal the mode is switched to raw at the first key wait (no line
// editing, no echo, CR left as CR so Enter gives 13, signals left on so that
// Ctrl-C still raises SIGINT) and stays so until the program ends. The saved
// mode comes back on every way out: exit (an atexit hook, which the break and
// the fatal-error exit reach too), and every signal that ends the program
// (SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGXCPU, SIGSEGV and the rest), which
// restores it and then ends the program by the same signal. After SIGCONT (a
// job brought back from a stop, when the shell has reset the terminal) raw
// mode is set again.
//
// Input that is not a terminal (a pipe or a file) gives its bytes as they
// come, with LF as Enter as well as CR and no escape decoding; once it has
// ended, every further key is Enter, at once.
#pragma once

#include <cstdint>

namespace wave::system {

// PC keyboard scan codes, the codes that keys without a character give after
// their 0 byte.
enum ScanCode : uint8_t {
    scan_ctrl_at = 3, // Ctrl-@ (Ctrl-Space), whose byte 0 would read as the 0 of a key without a character
    scan_f1 = 59,     // F1 to F10 are 59 to 68
    scan_f10 = 68,
    scan_home = 71,
    scan_up = 72,
    scan_page_up = 73,
    scan_left = 75,
    scan_right = 77,
    scan_end = 79,
    scan_down = 80,
    scan_page_down = 81,
    scan_insert = 82,
    scan_delete = 83,
    scan_f11 = 133,
    scan_f12 = 134,
};

constexpr uint8_t key_enter = 13;
constexpr uint8_t key_escape = 27;

struct InputKey {
    enum Kind {
        character,    // code is the byte
        no_character, // code is a scan code
        break_wait,   // the wait was cut short by a break (SIGINT); code is 0
    };
    Kind kind = character;
    uint8_t code = 0;
};

// Installs the break: SIGINT only sets a flag, and the handler is installed
// without SA_RESTART, so that a key wait returns at once. An ignored SIGINT
// stays ignored.
void catch_break();

// True when a break has arrived since the last call, which clears it.
bool take_break();

// Waits for the next key of standard input (raw mode on a terminal, set on
// the first call). A break, pending or arriving during the wait, gives
// break_wait; a sequence that is not recognised is passed over whole.
InputKey next_key();

// Drops whatever has been typed ahead on a terminal and not read yet.
void discard_typed_ahead();

// Puts the saved terminal mode back, if raw mode is on.
void restore_terminal();

// True when the program's console window closes as soon as it ends: standard
// input is a console that no other process shares, as for a program started
// by a double click in Explorer. A terminal's window belongs to its shell, so
// never on POSIX.
bool console_closes_at_end();

} // namespace wave::system
