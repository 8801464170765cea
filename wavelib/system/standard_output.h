// Standard output and the failed-write report.
#pragma once

#include <cstddef>

namespace wave::system {

// Ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a file-size limit
// shows as a failed write that the program reports rather than a silent
// death by signal.
void prepare_stdout();

// Writes every byte to standard output or ends the program with the
// failed-write report. A non-blocking standard output is waited on, not
// taken for a failure.
void write_stdout(const char* bytes, std::size_t count);

// From now on the console's text goes to standard error instead.
void send_console_to_standard_error();

// True when the console's text goes to a terminal.
bool console_is_terminal();

// Writes "Runtime error NNN at stdout." and CR LF to standard error and exits
// with NNN: 101 when fewer bytes went out than asked (a full disk or a
// file-size limit included), otherwise the system's error number. Where
// the number 101 hides the system's reason (system_error, an errno value:
// ENOSPC, EFBIG, EDQUOT), a second line names it: "stdout: " and the
// reason.
[[noreturn]] void report_failed_write(int error_number, int system_error = 0);

} // namespace wave::system
