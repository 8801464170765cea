// The one generic fatal-error exit.
#pragma once

#include <string>
#include <string_view>

#include "header_file.h"
#include "program_text.h"

namespace wave {

// Keeps every later byte off a standard stream that leads to the source or
// to the file being written (header_file.h): what was meant for it goes to
// the other stream where that one is safe, nowhere where both lead to such
// a file; the failed-write report never reaches it (console.h,
// keep_streams_free). The run goes on: it fails only where it fails anyway.
void keep_streams_off_files(const StreamsOnFiles& streams);

// Writes "エラーが発生しました." and a line end, then ends the program with
// exit code 1. Open files are left to the system.
[[noreturn]] void fatal_error();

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
