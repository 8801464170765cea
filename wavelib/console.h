// Console output and the end of a run.
//
// Text goes to standard output as bytes (the Japanese texts are Shift_JIS).
// Output is gathered in a buffer and pushed out before the program ends,
// before it waits for a key and whenever the buffer fills, so every line
// already ended is out before the program ends or fails. Every write is
// checked; a failed one ends the program with the failed-write report.
#pragma once

#include <cstdint>
#include <string_view>

namespace wave {

enum ExitCode : int {
    exit_success = 0,
    exit_failure = 1,
    exit_break = 255,
};

void write_text(std::string_view bytes);
void write_number(int32_t number);
void end_line();

// Pushes out what has been written so far.
void flush_console();

// Ends the run with the code. Files still open are left to the system.
[[noreturn]] void exit_program(int code);

// The keyboard installs a check that acts on a pending break; the console
// calls it before every write and at the program's end.
void set_break_check(void (*check)());

// Writes bytes straight out, past the break check: for the break's own "^C".
void write_unchecked(std::string_view bytes);

// Writes one line to standard error, the bytes as they are and CR LF, after
// what standard output holds so far has been pushed out. For the line that
// names the file behind a fatal message; a failure to write it is not
// reported, there being nowhere left to report it.
void write_error_line(std::string_view bytes);

} // namespace wave
