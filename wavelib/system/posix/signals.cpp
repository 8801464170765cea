#include "system/posix/signals.h"

#include <cerrno>

namespace wave::system {

namespace {

CleanupList cleanups;
bool handlers_installed = false;

// Signals whose default action is to end the process. SIGINT, SIGPIPE and
// SIGXFSZ are left to the console and the keyboard.
constexpr int fixed_ending_signals[] = {
    SIGHUP, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
};

template <typename Each>
void for_each_ending_signal(Each each)
{
    for (int signal_number : fixed_ending_signals)
        each(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        each(signal_number);
}

void on_ending_signal(int signal_number)
{
    int saved_errno = errno;
    cleanups.run_all();
    // The default action, raised again: it is delivered as soon as the
    // handler returns and the signal is no longer held.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
    errno = saved_errno;
}

void install_handlers()
{
    if (handlers_installed)
        return;
    handlers_installed = true;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_mask = ending_signals();
    action.sa_flags = 0; // no SA_RESTART: a key wait returns, and the handler has ended the program anyway
    for_each_ending_signal([&](int signal_number) {
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            return;
        ::sigaction(signal_number, &action, nullptr);
    });
}

} // namespace

sigset_t ending_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for_each_ending_signal([&](int signal_number) { sigaddset(&set, signal_number); });
    return set;
}

void run_before_ending_signal(void (*cleanup)())
{
    {
        EndingSignalsHeld held;
        cleanups.add(cleanup);
    }
    install_handlers();
}

EndingSignalsHeld::EndingSignalsHeld()
{
    sigset_t held = ending_signals();
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld()
{
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace wave::system
