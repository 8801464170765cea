#include "system/faults.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/common.h"
#include "system/files.h"
#include "system/output.h"

namespace wave::system {

namespace {

FileFaultReport system_error(int error_number)
{
    return {FileFault::system_error, error_number};
}

// The verdict on a name that exists, as the opens of the suite judge it:
// only a regular file with a write bit that the system lets this process
// write.
FileFaultReport why_not_writable(const std::string& name, const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return {FileFault::directory};
    if (!S_ISREG(st.st_mode))
        return {FileFault::not_regular};
    if ((st.st_mode & 0222) == 0)
        return {FileFault::no_write_permission};
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES ? FileFaultReport{FileFault::no_write_permission} : system_error(errno);
    return {};
}

std::string parent_of(const std::string& name)
{
    return split_name(name, "/", false).folder;
}

} // namespace

FileFaultReport why_not_opened(const std::string& name)
{
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        return system_error(errno);
    FileFaultReport report = why_not_writable(name, st);
    if (report.fault != FileFault::system_error || report.error_number != 0)
        return report;
    // Everything looks openable: the open itself says why it failed (too
    // many open files, say). Reading only, the way a source is opened, so
    // that a FIFO put at the name since the look is not opened either, and
    // the descriptor is closed at once.
    int fd = open_regular_for_reading(name, false);
    if (fd < 0)
        return system_error(errno);
    ::close(fd);
    return {};
}

FileFaultReport why_not_created(const std::string& name)
{
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
        FileFaultReport report = why_not_writable(name, st);
        if (report.fault != FileFault::system_error || report.error_number != 0)
            return report;
        // A writable file is replaced by a new one beside it: its directory
        // must take the new entry.
    } else {
        if (errno != ENOENT)
            return system_error(errno);
        // A link that leads nowhere is a name taken all the same.
        if (::lstat(name.c_str(), &st) == 0)
            return system_error(ENOENT);
    }
    // A new file: its directory must exist and take a new entry.
    const std::string parent = parent_of(name);
    if (::stat(parent.c_str(), &st) != 0)
        return system_error(errno);
    if (!S_ISDIR(st.st_mode))
        return system_error(ENOTDIR);
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EACCES ? FileFaultReport{FileFault::no_write_permission} : system_error(errno);
    // Nothing to see at the name: the system's own answer when the new file
    // was to be made (too many open files, say).
    return system_error(last_begin_error());
}

} // namespace wave::system
