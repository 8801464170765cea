// Runs a built program as a child process, as a user would from the shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct RunOptions {
    std::string cwd;                       // empty: the test's own directory
    std::optional<std::string> stdin_data; // nullopt: /dev/null
    bool close_stdin = false;
    bool close_stdout = false;
    std::string stdout_path;               // non-empty: stdout goes to this file (for example /dev/full)
    long file_size_limit = -1;             // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    int timeout_seconds = 20;
};

struct RunResult {
    int exit_code = -1;   // -1 when the child ended by a signal
    int signal = 0;       // the signal that ended it, 0 if none
    bool timed_out = false;
    std::string out;
    std::string err;
};

// The path of a built program, such as program_path("playspan").
std::string program_path(const std::string& name);

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});
