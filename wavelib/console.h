// Console output and the end of a run.
//
// Text goes to standard output as bytes. The program's own texts are written
// in the encoding decided for the stream at its first use: UTF-8 on a
// terminal whose locale is UTF-8, Shift_JIS everywhere else. Bytes from
// elsewhere (file names, typed keys, numbers and ASCII) are written as they
// are in both.
// Output is gathered in a buffer and pushed out before the program ends,
// before it waits for a key and whenever the buffer fills, so every line
// already ended is out before the program ends or fails. Every write is
// checked; a failed one ends the program with the failed-write report.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "program_text.h"

namespace wave {

enum ExitCode : int {
    exit_success = 0,
    exit_failure = 1,
    exit_break = 255,
};

// Bytes as they are.
void write_text(std::string_view bytes);
// A program text, in the encoding of standard output.
void write_text(ProgramText text);

// A text in the encoding of the stream the console writes to, and in that of
// the stream the lines for standard error go to (write_error_line).
std::string_view console_form(ProgramText text);
std::string_view error_form(ProgramText text);
TextEncoding error_encoding();

// The encoding of the program's own texts on the stream the console writes to.
TextEncoding console_encoding();

// True when the lines for standard error reach a terminal.
bool error_stream_is_terminal();
// Signed decimal, no padding, "-" when negative.
void write_number(int64_t number);
void end_line();

// True when the console's text reaches a terminal (not a pipe or a file).
bool console_is_terminal();

// Keeps standard output, standard error or both free of every byte from now
// on, for a stream that leads to a file the program must not write: the
// console's text goes to standard error where only standard output is kept
// free, the lines for standard error go to standard output where only
// standard error is, and neither goes anywhere where both are. The
// failed-write report never reaches a stream kept free. Text not yet pushed
// out follows the console.
void keep_streams_free(bool output, bool error);

// Pushes out what has been written so far.
void flush_console();

// Ends the run with the code. Files still open are left to the system. A
// program alone in its console window (system/terminal.h) first writes
// "何かキーを押すと終了します." and waits for a key, unless the run ends by a
// break.
[[noreturn]] void exit_program(int code);

// Writes a program's usage screen, each line with its line end, and ends the
// run with exit_failure.
[[noreturn]] void print_usage(std::span<const ProgramText> lines);

// The keyboard installs a check that acts on a pending break; the console
// calls it before every write and at the program's end.
void set_break_check(void (*check)());

// Writes bytes straight out, past the break check: for the break's own "^C".
void write_unchecked(std::string_view bytes);

// The encoding of the program's own texts on a stream, decided once, at the
// stream's first use, and kept for the rest of the run.
TextEncoding text_encoding(OutputStream stream);

// A piece of a line for standard error: a program text, written in the
// encoding of standard error, or bytes from elsewhere (a file name), written
// as they are.
class ErrorLinePiece {
public:
    ErrorLinePiece(ProgramText text) : text_(text), is_text_(true) {}
    ErrorLinePiece(std::string_view bytes) : bytes_(bytes) {}
    ErrorLinePiece(const std::string& bytes) : bytes_(bytes) {}
    ErrorLinePiece(const char* bytes) : bytes_(bytes) {}

    std::string_view in(TextEncoding encoding) const { return is_text_ ? text_.in(encoding) : bytes_; }

private:
    ProgramText text_{};
    std::string_view bytes_;
    bool is_text_ = false;
};

// Writes the pieces and CR LF to standard error, as in
// write_error_line({name, texts::some_reason}), or where that is kept free,
// to the console on standard output (keep_streams_free). What standard
// output holds is pushed out first, so that on one terminal the lines stand
// in the order they were written. A failed write to standard error is not
// reported.
void write_error_line(std::initializer_list<ErrorLinePiece> pieces);

} // namespace wave
