// The one generic fatal-error exit.
#pragma once

#include <string_view>

namespace wave {

// Writes "エラーが発生しました." and a line end, then ends the program with
// exit code 1. Open files are left to the system.
[[noreturn]] void fatal_error();

// The same, followed by one line on standard error that names the file
// concerned and the reason: "NAME: REASON".
[[noreturn]] void fatal_error(std::string_view name, std::string_view reason);

// The line on standard error that follows a fatal message: the file's name,
// ": " and the reason.
void report_file_fault(std::string_view name, std::string_view reason);

} // namespace wave
