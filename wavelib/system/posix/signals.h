// Every way out of the program, in one place, and the signals the library
// handles.
//
// A cleanup registered here runs on every way out: the exit (std::exit, which
// the break and the fatal-error exit reach too), every signal whose default
// action ends the process (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM,
// SIGXCPU, SIGSEGV and the rest, the real-time signals included), and a
// keyboard break (SIGINT) that no handler of the program catches (the
// cutter's). After a signal's cleanups the program ends by that same signal,
// so that its parent still sees how it ended. SIGPIPE and SIGXFSZ are
// ignored where a write could raise them, so that the write fails and its
// writer reports it; SIGKILL no program can catch. A signal that was ignored
// when the program started (nohup, a background job) stays ignored.
#pragma once

#include <csignal>

#include "system/common.h"

namespace wave::system {

// Registers a cleanup for every way out. It may run inside a signal
// handler, so it may only make async-signal-safe calls, and it may run more
// than once. The handlers are installed at the first call.
void run_on_every_way_out(void (*cleanup)());

// Installs handler for signal_number, without SA_RESTART (a waiting read or
// poll returns) and with every signal that SignalsHeld holds held while it
// runs. With keep_ignored, a signal that is ignored stays so.
void catch_signal(int signal_number, void (*handler)(int), bool keep_ignored);

// From now on a write to a pipe whose reader has gone fails with EPIPE, and
// one past the file-size limit (ulimit -f) comes back short, instead of
// SIGPIPE or SIGXFSZ ending the program.
void let_writes_fail_instead_of_signals();

// Holds back, for as long as it lives, every signal whose handler runs a
// cleanup or touches what one touches: the ending signals, the keyboard
// break and SIGCONT. Around a step that a cleanup must not see halfway (a
// hidden name made but not yet recorded, a rename, a terminal mode switch).
class SignalsHeld : Uncopyable {
public:
    SignalsHeld();
    ~SignalsHeld();

private:
    sigset_t previous_;
};

} // namespace wave::system
