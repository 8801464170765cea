// Runs a built Windows program as a child process, as a user would from the
// command prompt: the raw command line, standard input from bytes or NUL,
// standard output into a pipe or a file.
#pragma once

#include <optional>
#include <string>

struct ExeOptions {
    std::string cwd;                       // empty: the test's own folder
    std::optional<std::string> stdin_data; // nullopt: NUL
    std::string stdout_path;               // non-empty: standard output goes to this file
    bool stdout_read_only = false;         // that file, existing, opened for reading only
    bool stdout_reader_gone = false;       // a pipe whose reader has closed it before the start
    bool no_stdout = false;                // no standard output handle at all
    // Non-empty: standard output or standard error appended to this existing
    // file, as the shell's ">>" and "2>>" open it (for writing only, sharing
    // reads and writes); with append_data_only, for appending only, without
    // the right to read the file's attributes.
    std::string stdout_append_path;
    std::string stderr_append_path;
    bool append_data_only = false;
    int timeout_seconds = 60;
    std::string application;               // non-empty: this program rather than the built one of the name
};

struct ExeResult {
    int exit_code = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// The Windows form of a path of this machine's file system (wine's Z: drive),
// or of a Windows path as it is.
std::string windows_path(const std::string& path);

// UTF-8 in UTF-16, as the W functions take names.
std::wstring wide(const std::string& utf8);

// The built program of that name ("PLAYSPAN"), as a Windows path.
std::string exe_path(const std::string& name);

// The examples folder of the sources, as a Windows path.
std::string examples_path();

// Runs the program with the command line "NAME" followed by tail exactly as
// given (no quoting added). tail and the folder are UTF-8 and reach the
// program in UTF-16, as a command prompt passes them.
ExeResult run_exe(const std::string& name, const std::string& tail, const ExeOptions& options = {});
