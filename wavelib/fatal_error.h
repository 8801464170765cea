// The one generic fatal-error exit.
#pragma once

namespace wave {

// Writes "エラーが発生しました." and a line end, then ends the program with
// exit code 1. Open files are left to the system.
[[noreturn]] void fatal_error();

// The same, with the message on standard error: for a standard output that
// is the source, which must not receive a byte.
[[noreturn]] void fatal_error_on_standard_error();

} // namespace wave
