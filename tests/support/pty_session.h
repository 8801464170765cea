// A program run on a pseudo-terminal, as a user at a terminal meets it: the
// test types bytes on the master side and reads the screen from there. The
// terminal starts in the kernel's usual cooked mode (line editing, echo, CR
// to LF on input, LF to CR LF on output), and the test holds the slave side
// open itself, so that the mode can be read before the program starts and
// after it has ended. The program runs under the locale given (LC_ALL), "C"
// unless a test asks for another, so that what it writes does not depend on
// the locale the tests themselves run under.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

class PtySession {
public:
    // Runs the built program with the arguments in the directory.
    PtySession(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
               const std::string& locale = "C");
    // Runs body in a child process on the terminal; its result is the exit code.
    explicit PtySession(const std::function<int()>& body, const std::string& locale = "C");
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void type(std::string_view bytes);

    // Reads the screen until it holds text; false when the program ended or
    // the deadline passed first.
    bool wait_for(std::string_view text, int timeout_seconds = 10);

    // Waits until the program has put the terminal in raw mode (no line
    // editing, no echo); false at the deadline.
    bool wait_until_raw(int timeout_seconds = 10);

    struct termios mode() const;
    void set_mode(const struct termios& mode);
    // Bytes typed but not read by the program, left in the terminal's input.
    std::string unread_input();

    // Waits for the program to end and reads the rest of the screen. The
    // terminal's mode at that moment is kept in mode_at_end.
    void finish(int timeout_seconds = 10);

    pid_t pid() const { return pid_; }
    const std::string& screen() const { return screen_; }

    const struct termios& initial_mode() const { return initial_mode_; }

    bool finished = false;
    bool timed_out = false;
    int exit_code = -1; // -1 when the program ended by a signal
    int signal = 0;
    struct termios mode_at_end {};

private:
    void start(const std::string& locale, const std::function<void()>& child);
    void read_available(int timeout_ms);
    bool reap(bool block);

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    std::string screen_;
    struct termios initial_mode_ {};
};

// What a terminal in its usual output mode shows for bytes written: each LF
// as CR LF.
std::string as_on_terminal(std::string_view bytes);

// True when the two modes agree in the flags and the characters a program
// changes for raw mode.
bool same_mode(const struct termios& a, const struct termios& b);

bool is_raw(const struct termios& mode);
