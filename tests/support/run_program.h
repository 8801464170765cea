// Runs a built program, or a function of the library, as a child process, with
// its standard streams and limits wired as a user or a hostile shell would
// leave them.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct RunOptions {
    std::string cwd;                       // empty: the test's own directory

    // Standard input: closed, a file opened with stdin_flags, a pipe holding
    // stdin_data, or /dev/null, in that order of precedence.
    bool close_stdin = false;
    std::string stdin_path;
    int stdin_flags = O_RDONLY;
    std::optional<std::string> stdin_data;
    bool keep_stdin_open = false;          // the pipe of stdin_data stays open until the child ends

    // Standard output: closed, a file, or a pipe that the test reads.
    bool close_stdout = false;
    std::string stdout_path;               // non-empty: stdout goes to this file (for example /dev/full)
    bool stdout_append = false;            // the file of stdout_path is appended to, as by ">>"
    bool stdout_reader_gone = false;       // the pipe's read end is closed before the start
    bool stdout_read_once = false;         // the reader takes one read and then closes its end
    bool stdout_non_blocking = false;      // the pipe's writing end is left O_NONBLOCK
    int stdout_reader_delay_ms = 0;        // the reader waits this long before it takes anything

    bool close_stderr = false;
    std::string stderr_path;               // non-empty: stderr goes to this file, appended to ("2>>")
    bool stderr_to_stdout = false;         // stderr is stdout ("2>&1"), after stdout is set up

    // Sent to the child, once, as soon as what it wrote to standard output
    // ends with these bytes.
    std::string signal_after_output;
    int signal_to_send = SIGINT;

    // Once what the child wrote to standard output ends with these bytes,
    // before_answer runs (another process renaming a file meanwhile, say),
    // then answer is typed on standard input, a pipe, which is then closed.
    std::string answer_after_output;
    std::function<void()> before_answer;
    std::string answer;

    long file_size_limit = -1;             // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored...
    bool sigxfsz_default = false;          // ...or left at its default, as a shell's `ulimit -f` does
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

// Runs body in a forked child wired as options say; what it returns is the
// child's exit code. The body may end the child itself.
RunResult run_in_child(const std::function<int()>& body, const RunOptions& options = {});

// Starts a built program without waiting for it, wired as options say, with
// standard output and standard error on /dev/null unless options give them a
// file or close them.
pid_t start_program(const std::string& path, const std::vector<std::string>& args, const RunOptions& options = {});

// Becomes the program in the child, or ends with exit code 127. SIGPIPE goes
// back to its default first: the test may ignore it, an ignored signal stays
// ignored across exec, and the program must ignore it itself.
[[noreturn]] void exec_program(const std::string& path, const std::vector<std::string>& args);

// A child ended by a signal keeps exit_code at -1, so that no row takes the
// signal for a code of the program's own.
void take_status(int status, RunResult& result);
