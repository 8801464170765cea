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

// The file as the user whom a row's program runs as will find it: owned by
// that user where the tests run as root and switch.
void hand_to_runner(const std::string& path);

// Empty where uid 65534 can run the built program `name` (found out once per
// program, by its usage screen); else why a row that runs as that user must
// be skipped. Root passes every permission check such a row is about, and a
// build directory below a private one stops the other user before the
// program starts.
std::string other_user_skip_reason(const std::string& name, const std::string& usage_screen, int timeout_seconds);
