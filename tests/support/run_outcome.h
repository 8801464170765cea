// The rules every hardening row's run is held to, whatever its table.
#pragma once

#include <initializer_list>
#include <string>

#include "run_program.h"

// The report a program gives on standard error when a console write failed;
// its exit code is the code named in it.
// reason: the system's, for code 101 (fewer bytes written), which stands on
// a line of its own after the report ("No space left on device").
std::string failed_write_report(int code, const std::string& reason = "");

// The run ended on its own, with the expected code and exactly the expected
// streams. An exit code outside own_codes can only come from a failed console
// write, so its report must be on standard error, unless report_expected is
// false because the row closed standard error.
void expect_outcome(const RunResult& r, int exit_code, const std::string& out, const std::string& err,
                    std::initializer_list<int> own_codes, bool report_expected);
