#include "lease_holder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_as_user.h"

namespace {

// One int from the other end of a pipe; -1 when it closed.
int receive(int fd)
{
    int value = 0;
    ssize_t n;
    do
        n = ::read(fd, &value, sizeof value);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof value) ? value : -1;
}

void send(int fd, int value)
{
    ssize_t n;
    do
        n = ::write(fd, &value, sizeof value);
    while (n < 0 && errno == EINTR);
}

constexpr int ask_holding = 1;

// The child: takes the lease on fd, reports 0 or the error number, then
// answers with the lease it holds each time it is asked, until the test
// closes its end. The file was opened before the switch of user, so that a
// directory the other user cannot search does not stand in the way.
[[noreturn]] void hold(int fd, bool as_other_user, int in, int out)
{
    // The break of the lease is signalled with SIGIO, which would end the
    // child and with it the lease; the holder keeps the lease instead.
    ::signal(SIGIO, SIG_IGN);
    if (as_other_user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(other_user_id) != 0 || ::setuid(other_user_id) != 0)) {
        send(out, EPERM);
        _exit(1);
    }
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        send(out, errno);
        _exit(1);
    }
    send(out, 0);
    while (receive(in) == ask_holding)
        send(out, ::fcntl(fd, F_GETLEASE));
    _exit(0);
}

} // namespace

LeaseHolder::LeaseHolder(const std::string& path)
{
    const bool as_other_user = can_run_as_other_user();
    if (as_other_user && ::chown(path.c_str(), other_user_id, other_user_id) != 0) {
        failure_ = std::string("cannot hand the file to uid 65534: ") + std::strerror(errno);
        return;
    }
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) {
        failure_ = "no pipe";
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure_ = std::string("cannot open the file: ") + std::strerror(errno);
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        hold(fd, as_other_user, down[0], up[1]);
    }
    // The lease goes with the child's open file alone.
    ::close(fd);
    ::close(down[0]);
    ::close(up[1]);
    to_child_ = down[1];
    from_child_ = up[0];
    const int error = child_ < 0 ? errno : receive(from_child_);
    if (error != 0)
        failure_ = std::string("no write lease on the file here: ") +
                   (error > 0 ? std::strerror(error) : "the holder ended");
}

bool LeaseHolder::holding()
{
    if (!failure_.empty())
        return false;
    send(to_child_, ask_holding);
    // A lease that an open has begun to break reads as the lease it is to
    // become (a read lease, for an open for reading) until the holder gives
    // it up or the break time runs out; only then is it none.
    const int lease = receive(from_child_);
    return lease == F_WRLCK || lease == F_RDLCK;
}

LeaseHolder::~LeaseHolder()
{
    if (to_child_ >= 0)
        ::close(to_child_);
    if (from_child_ >= 0)
        ::close(from_child_);
    if (child_ > 0)
        ::waitpid(child_, nullptr, 0);
}
