// Runs a built program as a child process, as a user would from the shell.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct RunOptions {
    std::string cwd;                       // empty: the test's own directory
    std::optional<std::string> stdin_data; // nullopt: /dev/null
    bool close_stdin = false;
    bool close_stdout = false;
    std::string stdout_path;               // non-empty: stdout goes to this file (for example /dev/full)
    bool stdout_append = false;            // the file of stdout_path is appended to, as by ">>"
    std::string stderr_path;               // non-empty: stderr goes to this file, appended to ("2>>")
    bool stderr_to_stdout = false;         // stderr is stdout ("2>&1"), after stdout is set up
    long file_size_limit = -1;             // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    long open_files_limit = -1;            // RLIMIT_NOFILE
    long address_space_limit = -1;         // RLIMIT_AS in bytes
    int umask = -1;                        // the file-mode creation mask; -1 keeps the test's own
    std::string locale;                    // non-empty: LC_ALL in the child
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

// The pieces of run_program for the tests that set up a child's streams in
// ways it has no option for.

// fork, throwing where it fails. The child first moves to cwd (where cwd is
// not empty) and ends with exit code 126 where it cannot, as a shell would.
pid_t fork_in(const std::string& cwd);

// Becomes the program in the child, or ends with exit code 127. SIGPIPE goes
// back to its default first: the test may ignore it, an ignored signal stays
// ignored across exec, and the program must ignore it itself.
[[noreturn]] void exec_program(const std::string& path, const std::vector<std::string>& args);

// A child ended by a signal keeps exit_code at -1, so that no row takes the
// signal for a code of the program's own.
void take_status(int status, RunResult& result);
