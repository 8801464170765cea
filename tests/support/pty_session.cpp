/*
 * Forks a child onto a pseudo-terminal and drives it from the master side. Both constructors go
 * through start, after which the test holds both descriptors. While wait_for, wait_until_raw and
 * finish wait, read_available gathers output into screen_ and reap records how the child ended.
 * finish closes the slave side, so mode, set_mode and unread_input belong before it.
 */
#include "pty_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as a wait without end.
int ms_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

PtySession::PtySession(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& locale)
{
    start(locale, [&] {
        // An empty cwd leaves the child in the test's own directory.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            _exit(126);
        exec_program(path, args);
    });
}

PtySession::PtySession(const std::function<int()>& body, const std::string& locale)
{
    // The body runs in the forked copy without exec. _exit does not flush stdio, so the body must
    // flush what it prints that way.
    start(locale, [&] { _exit(body()); });
}

void PtySession::start(const std::string& locale, const std::function<void()>& child)
{
    // The test keeps its own hold on the slave side, opened before the child
    // starts: the starting mode is read before the program can change it, and
    // the mode stays readable after the program has ended.
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::tcgetattr(slave_, &initial_mode_);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(master_);
        // Makes the slave the controlling terminal of a new session as well as the three standard
        // streams, so that a typed Ctrl-C reaches the child as SIGINT.
        if (::login_tty(slave_) != 0)
            _exit(126);
        // A SIGQUIT test must not leave a core file behind.
        struct rlimit no_core {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // Every signal back to its default and none held: a signal the test
        // runner ignores or holds would otherwise stay so across exec, and
        // the program keeps an ignored ending signal ignored.
        for (int s = 1; s <= SIGRTMAX; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                std::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setenv("LC_ALL", locale.c_str(), 1);
        child();
        // Keeps a child function that returns from running on as a second copy of the test.
        _exit(127);
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession()
{
    // Once reap has collected the child its pid may be given to another process, so only an
    // uncollected one is killed.
    if (!finished && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

void PtySession::type(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each pass goes on from done.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot type on the terminal");
        done += static_cast<std::size_t>(n);
    }
}

void PtySession::read_available(int timeout_ms)
{
    // At most one poll and one read of up to 4096 bytes; on a timeout screen_ stays as it is, and
    // callers loop.
    struct pollfd p {master_, POLLIN, 0};
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc <= 0 || !(p.revents & POLLIN))
        return;
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0)
        screen_.append(buffer, static_cast<std::size_t>(n));
}

bool PtySession::reap(bool block)
{
    // A child can be collected only once, so later calls answer from the flag.
    if (finished)
        return true;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    // With WNOHANG, waitpid gives 0 while the child still runs.
    if (done != pid_)
        return false;
    finished = true;
    if (WIFEXITED(status))
        exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        signal = WTERMSIG(status);
    return true;
}

bool PtySession::wait_for(std::string_view text, int timeout_seconds)
{
    auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    // The whole screen so far is searched, so text shown before the call counts at once.
    while (screen_.find(text) == std::string::npos) {
        if (finished || Clock::now() >= deadline)
            return false;
        // Short slices let the loop notice the child's end; with 20 ms left the wait is 20, not
        // 50.
        read_available(std::min(50, ms_left(deadline)));
        if (screen_.find(text) == std::string::npos && reap(false)) {
            // Whatever it wrote before it ended is still on its way.
            read_available(200);
            return screen_.find(text) != std::string::npos;
        }
    }
    return true;
}

bool is_raw(const struct termios& mode)
{
    return !(mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO);
}

bool PtySession::wait_until_raw(int timeout_seconds)
{
    auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    while (!is_raw(mode())) {
        if (Clock::now() >= deadline || reap(false))
            return false;
        // A mode change does not wake poll, so the mode is sampled about every 10 ms. Reading
        // meanwhile keeps the child from blocking on a full terminal buffer.
        read_available(10);
    }
    return true;
}

struct termios PtySession::mode() const
{
    // After finish, slave_ is -1 and the call below leaves this zeroed; use mode_at_end then.
    struct termios t {};
    ::tcgetattr(slave_, &t);
    return t;
}

void PtySession::set_mode(const struct termios& mode)
{
    ::tcsetattr(slave_, TCSANOW, &mode);
}

std::string PtySession::unread_input()
{
    struct termios t = mode();
    // With line editing on, read would hold back a line that has no end yet. The changed mode
    // stays in force afterwards, and the bytes read are gone from the input.
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With both at 0, read returns 0 at once on an empty queue, which ends the loop below.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(slave_, TCSANOW, &t);
    std::string unread;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(slave_, buffer, sizeof buffer)) > 0)
        unread.append(buffer, static_cast<std::size_t>(n));
    return unread;
}

void PtySession::finish(int timeout_seconds)
{
    auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            timed_out = true;
            ::kill(pid_, SIGKILL);
            reap(true);
            break;
        }
        // Keeps emptying the terminal: a child blocked on a full one would never end.
        read_available(std::min(20, ms_left(deadline)));
    }
    // Must come before the close, since mode asks through slave_.
    mode_at_end = mode();
    // With the last hold on the slave side gone, the master reads what is
    // left and then reports the end.
    ::close(slave_);
    slave_ = -1;
    for (;;) {
        struct pollfd p {master_, POLLIN, 0};
        // The limit matters when a process the child left behind still holds the slave side, as
        // then no end is reported.
        if (::poll(&p, 1, 2000) <= 0)
            break;
        char buffer[4096];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        // On Linux the master's read fails with EIO once the slave side is fully closed, so an
        // error here is the normal end.
        if (n <= 0)
            break;
        screen_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string as_on_terminal(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        // "a\nb" becomes "a\r\nb"; a CR already there is kept, so "\r\n" becomes "\r\r\n".
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

bool same_mode(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}
