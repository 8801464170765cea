#include "system/posix/signals.h"

#include <cerrno>
#include <cstdlib>

namespace wave::system {

namespace {

CleanupList cleanups;
bool handlers_installed = false;

// Signals whose default action is to end the process. SIGINT is covered
// apart (cover_uncaught_break), and SIGPIPE and SIGXFSZ are ignored where a
// write could raise them (let_writes_fail_instead_of_signals).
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

sigset_t held_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for_each_ending_signal([&](int signal_number) { sigaddset(&set, signal_number); });
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGCONT);
    return set;
}

void run_cleanups_at_exit()
{
    SignalsHeld held;
    cleanups.run_all();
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
    std::atexit(run_cleanups_at_exit);
    for_each_ending_signal([](int signal_number) { catch_signal(signal_number, on_ending_signal, true); });
}

// A keyboard break that nothing else catches would end the program without
// any cleanup: the cleanups run first. One that the program catches (or
// that is ignored) is left as it is.
void cover_uncaught_break()
{
    struct sigaction previous {};
    if (::sigaction(SIGINT, nullptr, &previous) == 0 && !(previous.sa_flags & SA_SIGINFO) &&
        previous.sa_handler == SIG_DFL)
        catch_signal(SIGINT, on_ending_signal, true);
}

} // namespace

void run_on_every_way_out(void (*cleanup)())
{
    {
        SignalsHeld held;
        cleanups.add(cleanup);
    }
    install_handlers();
    cover_uncaught_break();
}

void catch_signal(int signal_number, void (*handler)(int), bool keep_ignored)
{
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = handler;
    action.sa_mask = held_signals();
    action.sa_flags = 0; // no SA_RESTART: a key wait returns, and an ending handler has ended the program anyway
    if (keep_ignored && ::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
        return;
    ::sigaction(signal_number, &action, nullptr);
}

void let_writes_fail_instead_of_signals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld()
{
    sigset_t held = held_signals();
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld()
{
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace wave::system
