// Runs a built program as the unprivileged user and group 65534 (nobody), so
// that file and directory permissions hold even when the tests run as root.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

constexpr unsigned other_user_id = 65534;

// True when this process can switch to the other user (it is root and the
// switch is allowed here); tried once in a throw-away child.
bool can_run_as_other_user();

// run_program from a child that has dropped to uid and gid 65534 first. The
// program, its working directory and the files it needs must be reachable by
// that user. The result says exit code 126 with an empty output when the
// switch itself failed.
RunResult run_program_as_other_user(const std::string& path, const std::vector<std::string>& args,
                                    const RunOptions& options = {});
