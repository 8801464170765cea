// The writer's last step: the output put in place, durable, or dropped.
//
// By rename: the data synced (fdatasync), then a new name linked straight
// to the unnamed file, or the file moved out of its hidden directory over
// the output's name; then the directory synced (or, where it cannot be
// opened for that, its file system, syncfs). In place: the length fixed,
// the data synced, the real header written last and the file synced, with
// the ending signals and the keyboard break held (system/posix/signals.h).
#include "system/output.h"

#include <cerrno>
#include <fcntl.h>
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

// The directory's entries on disk: the directory synced, or, where it may
// not be opened for that, its whole file system.
FileFaultReport sync_directory(int dir_fd, int file_fd)
{
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ::syncfs(file_fd) == 0 ? FileFaultReport{} : system_fault(errno);
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error_number = errno;
    ::close(fd);
    return synced ? FileFaultReport{} : system_fault(error_number);
}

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

// No lock and no check after the rename: what the rename moves is this run's
// own file out of its own hidden directory (output_hidden_name.cpp), and
// whatever stands at the name after it is what a later run or user put
// there. So runs to one output never fail each other, and nothing another
// user can hold makes a run wait.
FileFaultReport commit_by_rename()
{
    const int fd = pending.fd;
    if (::fdatasync(fd) != 0)
        return system_fault(errno);
    if (!hidden_name_held()) {
        // A new name is linked straight to the unnamed file; one that
        // appeared meanwhile is replaced like any older file, where the
        // directory lets an entry go.
        if (pending.new_name) {
            if (link_new_name(fd, pending.dir_fd, pending.base))
                return sync_directory(pending.dir_fd, fd);
            if (errno != EEXIST)
                return system_fault(errno);
            if (pending.append_only_directory)
                return {FileFault::append_only_directory};
        }
        if (!give_hidden_name(fd, pending.dir_fd))
            return system_fault(errno);
    }
    // The name may have changed since it was looked at; the copy never
    // takes the place of the source.
    struct stat now;
    if (::fstatat(pending.dir_fd, pending.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_identity(identity_from(now), pending.source))
        return {FileFault::output_is_source};
    {
        SignalsHeld held;
        if (!put_hidden_name_in_place(pending.base))
            return system_fault(errno);
    }
    return sync_directory(pending.dir_fd, fd);
}

} // namespace

FileFaultReport commit_output()
{
    if (pending.fd < 0)
        return system_fault(0);
    FileFaultReport fault;
    if (pending.in_place) {
        SignalsHeld held;
        fault = commit_in_place();
    } else {
        // Held only while a name changes (output_hidden_name.cpp): a
        // signal during the syncs acts at once, and the cleanup then finds
        // nothing half done.
        fault = commit_by_rename();
    }
    SignalsHeld held;
    return end_output(std::exchange(pending.fd, -1), fault, ending);
}

void discard_output()
{
    SignalsHeld held;
    end_output(std::exchange(pending.fd, -1), {}, ending);
}

} // namespace wave::system
