// The writer's last step: the output put in place, durable, or dropped.
//
// By rename: the data synced (fdatasync), the new file given a hidden name
// if it is still unnamed, renamed over the output's name under an exclusive
// flock of the directory, the name checked to lead to this run's file, and
// the directory synced (or, where it cannot be opened for that, its file
// system, syncfs). In place: the length fixed, the data synced, the real
// header written last and the file synced. Both with the ending signals and
// the keyboard break held (system/posix/signals.h).
#include "system/output.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "system/common.h"
#include "system/posix/internal.h"
#include "system/posix/output_steps.h"
#include "system/posix/signals.h"

namespace wave::system {

namespace {

FileFaultReport close_reporting(int fd)
{
    return ::close(fd) == 0 ? FileFaultReport{} : system_fault(errno);
}

const OutputEnding ending{close_reporting, remove_hidden_name, forget_pending};

// The directory opened for reading, for its lock and its sync; -1 where it
// may not be read.
class DirectoryHeld {
public:
    explicit DirectoryHeld(int dir_fd) : fd_(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Runs of this suite rename into one directory one at a time, so the
        // check after a rename sees this run's own file unless someone else
        // put one there.
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~DirectoryHeld()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DirectoryHeld(const DirectoryHeld&) = delete;
    DirectoryHeld& operator=(const DirectoryHeld&) = delete;

    // The directory's new entry on disk: the directory synced, or, where it
    // could not be opened for that, its whole file system.
    bool sync(int file_fd) const
    {
        if (fd_ < 0)
            return ::syncfs(file_fd) == 0;
        return ::fsync(fd_) == 0 || errno == EINVAL;
    }

private:
    int fd_;
};

FileFaultReport commit_in_place()
{
    const int fd = pending.fd;
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd, end) != 0 || ::fdatasync(fd) != 0)
        return system_fault(errno);
    if (::pwrite(fd, pending.header, pending.header_length, 0) != static_cast<ssize_t>(pending.header_length))
        return system_fault(errno != 0 ? errno : EIO);
    if (::fsync(fd) != 0)
        return system_fault(errno);
    return {};
}

FileFaultReport commit_by_rename()
{
    const int fd = pending.fd;
    if (::fdatasync(fd) != 0)
        return system_fault(errno);
    if (!hidden_name_held() && !give_hidden_name(fd, pending.dir_fd))
        return system_fault(errno);
    // The name may have changed since it was looked at; the copy never
    // takes the place of the source.
    struct stat now;
    if (::fstatat(pending.dir_fd, pending.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_identity(identity_from(now), pending.source))
        return {FileFault::output_is_source};
    DirectoryHeld directory(pending.dir_fd);
    if (!put_hidden_name_in_place(pending.base))
        return system_fault(errno);
    // Whoever may write the directory could have put a file of their own at
    // the hidden name: the output's name must now lead to this run's file.
    if (::fstatat(pending.dir_fd, pending.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_identity(identity_from(now), pending.made) || same_identity(identity_from(now), pending.source))
        return {FileFault::name_taken_over};
    if (!directory.sync(fd))
        return system_fault(errno);
    return {};
}

} // namespace

FileFaultReport commit_output()
{
    if (pending.fd < 0)
        return system_fault(0);
    SignalsHeld held;
    FileFaultReport fault = pending.in_place ? commit_in_place() : commit_by_rename();
    return end_output(std::exchange(pending.fd, -1), fault, ending);
}

void discard_output()
{
    SignalsHeld held;
    end_output(std::exchange(pending.fd, -1), {}, ending);
}

} // namespace wave::system
