#include "posix_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_signals.h"

namespace wave::posix {

namespace {

bool unnamed_files_allowed = true;

struct Pending {
    int dir_fd = -1;
    int fd = -1;
    std::string base;      // the output's own name inside dir_fd
    FileIdentity source;
};

Pending pending;
// Why the last output could not be begun, where the system said so.
int begin_error = 0;

FileIdentity identity_from(const struct stat& st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// The hidden name, while the new file has one. Kept in fixed storage so that
// a signal handler can remove it.
char temp_name[64];
int temp_dir_fd = -1;
volatile sig_atomic_t temp_named = 0;
unsigned temp_counter = 0;
bool cleanup_installed = false;

void remove_temp_name()
{
    if (temp_named) {
        ::unlinkat(temp_dir_fd, temp_name, 0);
        temp_named = 0;
    }
}

void install_cleanup()
{
    if (cleanup_installed)
        return;
    cleanup_installed = true;
    std::atexit(remove_temp_name);
    run_before_ending_signal(remove_temp_name);
}

void next_temp_name()
{
    std::snprintf(temp_name, sizeof temp_name, ".wavesuite-%ld-%u.part", static_cast<long>(::getpid()),
                  temp_counter++);
}

// "dir/base" into its directory and its last component; false for a name
// with no last component (empty, a trailing slash, "." or "..").
bool split_name(const std::string& name, std::string& dir, std::string& base)
{
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        dir.assign(1, '.');
        base = name;
    } else {
        dir = slash == 0 ? std::string(1, '/') : name.substr(0, slash);
        base = name.substr(slash + 1);
    }
    return !base.empty() && base != "." && base != "..";
}

// The file a symbolic link finally leads to; empty when it leads nowhere.
std::string link_target(const std::string& name)
{
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string target = resolved;
    std::free(resolved);
    return target;
}

int open_directory(const std::string& dir)
{
    int fd;
    do
        fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return above_standard_streams(fd);
}

struct Existing {
    bool present = false;
    struct stat st {};
};

// What stands at the output's name now; false when it may not be replaced.
bool look_at_existing(int dir_fd, const std::string& base, const FileIdentity& source, Existing& existing)
{
    if (::fstatat(dir_fd, base.c_str(), &existing.st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    existing.present = true;
    if (!S_ISREG(existing.st.st_mode))
        return false;
    if (same_identity(identity_from(existing.st), source))
        return false;
    return (existing.st.st_mode & 0222) != 0 && ::faccessat(dir_fd, base.c_str(), W_OK, AT_EACCESS) == 0;
}

int create_unnamed(int dir_fd, mode_t mode)
{
    if (!unnamed_files_allowed)
        return -1;
    int fd;
    do
        fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return above_standard_streams(fd);
}

int create_named(int dir_fd, mode_t mode)
{
    install_cleanup();
    for (int attempt = 0; attempt < 100; ++attempt) {
        EndingSignalsHeld held;
        next_temp_name();
        int fd = ::openat(dir_fd, temp_name, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            temp_dir_fd = dir_fd;
            temp_named = 1;
            fd = above_standard_streams(fd);
            if (fd < 0)
                remove_temp_name();
            return fd;
        }
        if (errno != EEXIST && errno != EINTR)
            return -1;
    }
    return -1;
}

// Gives the unnamed file a hidden name beside the output, for the rename.
bool name_unnamed(int fd, int dir_fd)
{
    install_cleanup();
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        next_temp_name();
        if (::linkat(AT_FDCWD, proc_path, dir_fd, temp_name, AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", dir_fd, temp_name, AT_EMPTY_PATH) == 0) {
            temp_dir_fd = dir_fd;
            temp_named = 1;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void keep_attributes_of(int fd, const struct stat& old)
{
    // Owner and group first: a change of owner clears the set-id bits.
    if (::geteuid() == 0)
        (void)!::fchown(fd, old.st_uid, old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
}

void forget_pending()
{
    if (pending.fd >= 0)
        ::close(pending.fd);
    if (pending.dir_fd >= 0)
        ::close(pending.dir_fd);
    pending = Pending{};
}

} // namespace

int begin_output(const std::string& name, const FileIdentity& source)
{
    discard_output();
    // Under a file-size limit (ulimit -f) a write past it would otherwise end
    // the program by SIGXFSZ; ignored, it is a short write that the copy
    // reports.
    std::signal(SIGXFSZ, SIG_IGN);

    // A name the kernel would not take in one piece is refused, as an open
    // of it would be, although its directory could be reached on its own.
    if (name.size() >= PATH_MAX)
        return -1;
    std::string path = name;
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        path = link_target(name);
        if (path.empty())
            return -1;
    }
    std::string dir;
    if (!split_name(path, dir, pending.base))
        return -1;
    pending.dir_fd = open_directory(dir);
    begin_error = pending.dir_fd < 0 ? errno : 0;
    pending.source = source;
    Existing existing;
    if (pending.dir_fd < 0 || !look_at_existing(pending.dir_fd, pending.base, source, existing)) {
        forget_pending();
        return -1;
    }

    mode_t mode = existing.present ? 0600 : 0666;
    int fd = create_unnamed(pending.dir_fd, mode);
    if (fd < 0)
        fd = create_named(pending.dir_fd, mode);
    if (fd < 0) {
        begin_error = errno;
        forget_pending();
        return -1;
    }
    if (existing.present)
        keep_attributes_of(fd, existing.st);
    pending.fd = fd;
    return fd;
}

bool commit_output()
{
    if (pending.fd < 0)
        return true;
    EndingSignalsHeld held;
    bool failed = !temp_named && !name_unnamed(pending.fd, pending.dir_fd);
    // A close can be where a file system reports a failed write.
    failed = ::close(pending.fd) != 0 || failed;
    pending.fd = -1;
    if (!failed) {
        // The name may have changed since it was looked at; the copy never
        // takes the place of the source.
        struct stat now;
        if (::fstatat(pending.dir_fd, pending.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
            failed = same_identity(identity_from(now), pending.source);
        }
    }
    if (!failed && ::renameat(pending.dir_fd, temp_name, pending.dir_fd, pending.base.c_str()) == 0)
        temp_named = 0;
    else
        failed = true;
    remove_temp_name();
    forget_pending();
    return failed;
}

void discard_output()
{
    EndingSignalsHeld held;
    if (pending.fd >= 0) {
        ::close(pending.fd);
        pending.fd = -1;
    }
    remove_temp_name();
    forget_pending();
}

int last_begin_error()
{
    return begin_error;
}

void set_unnamed_files_allowed(bool allowed)
{
    unnamed_files_allowed = allowed;
}

} // namespace wave::posix
