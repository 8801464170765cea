// The one generic fatal-error exit.
#pragma once

#include <string>
#include <string_view>

#include "header_file.h"
#include "program_text.h"

namespace wave {

// Writes "エラーが発生しました." and a line end, then ends the program with
// exit code 1. Open files are left to the system.
[[noreturn]] void fatal_error();

// The same, with the message on standard error: for a standard output that
// is the source, which must not receive a byte.
[[noreturn]] void fatal_error_on_standard_error();

// Ends the run with exit code 1 when a standard stream is the source or the
// output (header_file.h): "エラーが発生しました." goes to the other stream where
// that one is neither, and nowhere where both are; nothing at all, the
// failed-write report included, reaches a stream that is one of them.
// Returns when neither stream is.
void refuse_streams_on_files(const StreamsOnFiles& streams);

// The same, followed by one line on standard error that names the file
// concerned and the reason: "NAME: REASON". The reason is one of the
// library's texts, or one already put in standard error's encoding (from
// file_fault.h).
[[noreturn]] void fatal_error(std::string_view name, ProgramText reason);
[[noreturn]] void fatal_error(std::string_view name, const std::string& reason);

// The line on standard error that follows a fatal message: the file's name,
// ": " and the reason, already in standard error's encoding.
void report_file_fault(std::string_view name, std::string_view reason);

} // namespace wave
