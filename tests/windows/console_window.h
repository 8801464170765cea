// A built program in a console window of its own, as a double click in
// Explorer starts it: a pseudo console that no other process shares, whose
// screen the test reads and into which it types.
#pragma once

#include <string>

#include "screen_text.h"

struct WindowRun {
    bool started = false;
    std::string screen;        // the screen's text in UTF-8, as screen_text gives it
    bool waited = false;       // still running a while after key_after showed
    bool timed_out = false;    // ended by the test
    int exit_code = -1;
};

struct WindowOptions {
    std::string cwd;
    std::string stdout_path;   // non-empty: standard output goes to this file
    std::string key_after;     // once the screen shows this, wait a while, then type key
    std::string key = "x";
    int timeout_seconds = 30;
};

// Runs the program of that name ("FMTMEND") with the command line tail.
WindowRun run_in_window_of_its_own(const std::string& name, const std::string& tail, const WindowOptions& options);


