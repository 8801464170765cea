// What must happen before a signal ends the program.
//
// Every signal whose default action ends the process (SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGSEGV and the rest, the real-time
// signals included) first runs the cleanups registered here, then ends the
// program by that same signal, so that its parent still sees how it ended.
// SIGINT (the keyboard break), SIGPIPE and SIGXFSZ have handling of their
// own and are not among them; neither is SIGKILL, which no program can
// catch. A signal that was ignored when the program started (nohup, a
// background job) stays ignored.
#pragma once

#include <csignal>

#include "system/common.h"

namespace wave::system {

// Registers a cleanup. It runs inside a signal handler, so it may only make
// async-signal-safe calls. The handlers are installed at the first call.
void run_before_ending_signal(void (*cleanup)());

// The set of the signals above, for holding them back around a step that a
// cleanup must not interrupt halfway (a terminal mode switch, a rename).
sigset_t ending_signals();

// Holds back every ending signal for as long as it lives.
class EndingSignalsHeld : Uncopyable {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();

private:
    sigset_t previous_;
};

} // namespace wave::system
