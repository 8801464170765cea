// The hidden name of a new output file, while it has one.
//
// The new file is unnamed (O_TMPFILE) wherever the file system allows, and a
// new output name is linked straight to it: then it never has a hidden
// name. It takes one only to replace a file of that name (a rename needs a
// name to move), or for the whole copy where no unnamed file can be made.
//
// The hidden name is a directory of this run's own, mode 0700, made beside
// the output with the pattern of system/common.h, and the file is "copy"
// inside it. The rename moves the file out of that directory through the
// directory's own descriptor: no other user can change what is in it, and
// one who may write the output's folder can move the directory or take its
// name, yet what the rename puts at the output's name is still this run's
// file. So no check after the rename is needed, and no lock: another run to
// the same name that renames after this one simply wins, as a later run
// would.
//
// A hidden name that a killed run or a power cut left is removed by the next
// run that makes a hidden name in that folder: only names of the pattern
// that are the caller's own directories, and of those only a copy of this
// boot whose process no longer exists in this process-id namespace, or a
// copy of an earlier boot of this machine (same machine id, another boot
// id) whose directory and file were last changed before this boot began.
// Another machine's copy (on a folder that two machines share) is never
// touched, nor one whose machine or boot the system did not tell.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "system/common.h"
#include "system/posix/internal.h"
#include "system/posix/output_steps.h"
#include "system/posix/signals.h"

namespace wave::system {

namespace {

constexpr char file_in_hidden_directory[] = "copy";

// Kept in fixed storage so that a signal handler can remove them.
char hidden_name[192];
int parent_fd = -1; // the output's folder (the pending output's, not closed here)
int hidden_fd = -1; // the hidden directory, O_PATH
dev_t hidden_device = 0;
ino_t hidden_inode = 0;
enum : sig_atomic_t { nothing_made, directory_made, file_in_directory };
volatile sig_atomic_t hidden_state = nothing_made;
unsigned long hidden_counter = 0;

void register_removal()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    run_on_every_way_out(remove_hidden_name);
}

// Removes the directory at name only while it is the one looked at (device
// and inode), should its name have been taken meanwhile, and only when
// empty. Safe in a signal handler.
void remove_directory_if_same(int dir_fd, const char* name, dev_t device, ino_t inode)
{
    struct stat now {};
    if (::fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device && now.st_ino == inode)
        ::unlinkat(dir_fd, name, AT_REMOVEDIR);
}

bool all_hex(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return false;
    return true;
}

// A 32-digit id from a file that holds it alone on its line, the dashes of a
// UUID dropped; "0" where the file is missing or holds something else.
void read_id(const char* path, char* into)
{
    std::strcpy(into, "0");
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    char text[64];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return;
    char digits[HiddenNameOwner::id_size];
    std::size_t length = 0;
    for (ssize_t i = 0; i < n && text[i] != '\n'; ++i) {
        if (text[i] == '-')
            continue;
        if (length + 1 == sizeof digits)
            return;
        digits[length++] = text[i];
    }
    if (length + 1 != sizeof digits || !all_hex(digits, length))
        return;
    std::memcpy(into, digits, length);
    into[length] = '\0';
}

unsigned long long read_pid_namespace()
{
    char link[64];
    ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    if (n <= 0)
        return 0;
    link[n] = '\0';
    const char* open = std::strchr(link, '[');
    return open ? std::strtoull(open + 1, nullptr, 10) : 0;
}

// This run as a hidden name tells it, and when this boot began (in the
// clock that file times use).
struct Self {
    HiddenNameOwner owner;
    time_t boot_began = 0;
};

const Self& self()
{
    static const Self me = [] {
        Self s;
        std::size_t length = 0;
        for (const char* p = program_invocation_short_name; *p && length + 1 < sizeof s.owner.program; ++p) {
            char c = *p;
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                s.owner.program[length++] = c;
        }
        if (length == 0)
            std::strcpy(s.owner.program, "wave");
        read_id("/etc/machine-id", s.owner.machine);
        read_id("/proc/sys/kernel/random/boot_id", s.owner.boot);
        s.owner.pid_namespace = read_pid_namespace();
        struct timespec now {};
        struct timespec since_boot {};
        if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && ::clock_gettime(CLOCK_BOOTTIME, &since_boot) == 0)
            s.boot_began = now.tv_sec - since_boot.tv_sec;
        return s;
    }();
    return me;
}

bool known(const char* id)
{
    return std::strcmp(id, "0") != 0;
}

void next_hidden_name()
{
    HiddenNameOwner owner = self().owner;
    owner.pid = static_cast<long>(::getpid());
    owner.counter = hidden_counter++;
    format_hidden_name(hidden_name, sizeof hidden_name, owner);
}

// Through /proc/self/fd where it is mounted (no privilege needed), else by
// the descriptor itself (AT_EMPTY_PATH, which wants CAP_DAC_READ_SEARCH).
// Fails with EEXIST where the name is taken.
bool link_file(int fd, int to_dir_fd, const char* name)
{
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc_path, to_dir_fd, name, AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    return ::linkat(fd, "", to_dir_fd, name, AT_EMPTY_PATH) == 0;
}

// The hidden directory, made and opened in dir_fd. What the open finds must
// be the caller's own directory that no one else may write: anything else
// means the name was taken between the two calls.
bool make_hidden_directory(int dir_fd)
{
    // The one moment a run looks for the copies that killed runs left: when
    // it makes a hidden name itself, so that a run to a new name never reads
    // the folder.
    remove_abandoned_copies(dir_fd);
    register_removal();
    for (int attempt = 0; attempt < 100; ++attempt) {
        SignalsHeld held;
        next_hidden_name();
        if (::mkdirat(dir_fd, hidden_name, 0700) != 0) {
            if (errno == EEXIST || errno == EINTR)
                continue;
            return false;
        }
        int fd = above_standard_streams(
            ::openat(dir_fd, hidden_name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd < 0) {
            const int error_number = errno;
            ::unlinkat(dir_fd, hidden_name, AT_REMOVEDIR);
            errno = error_number;
            return false;
        }
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
            ::close(fd);
            errno = EEXIST;
            return false;
        }
        parent_fd = dir_fd;
        hidden_fd = fd;
        hidden_device = st.st_dev;
        hidden_inode = st.st_ino;
        hidden_state = directory_made;
        return true;
    }
    errno = EEXIST;
    return false;
}

bool predates(const struct stat& st, time_t moment)
{
    return moment > 0 && st.st_mtime < moment;
}

// Removes the hidden copy at name in dir_fd where it is the caller's own
// directory and, for a copy of an earlier boot, nothing in it was changed
// since this boot began.
void remove_copy(int dir_fd, const char* name, bool of_earlier_boot)
{
    int fd = ::openat(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    struct stat file {};
    const bool file_there = ::fstatat(fd, file_in_hidden_directory, &file, AT_SYMLINK_NOFOLLOW) == 0;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (!of_earlier_boot ||
         (predates(st, self().boot_began) && (!file_there || predates(file, self().boot_began))))) {
        if (file_there)
            ::unlinkat(fd, file_in_hidden_directory, 0);
        remove_directory_if_same(dir_fd, name, st.st_dev, st.st_ino);
    }
    ::close(fd);
}

} // namespace

void remove_hidden_name()
{
    if (hidden_state == file_in_directory) {
        ::unlinkat(hidden_fd, file_in_hidden_directory, 0);
        hidden_state = directory_made;
    }
    if (hidden_state == directory_made) {
        remove_directory_if_same(parent_fd, hidden_name, hidden_device, hidden_inode);
        ::close(hidden_fd);
        hidden_fd = -1;
        hidden_state = nothing_made;
    }
}

bool hidden_name_held()
{
    return hidden_state == file_in_directory;
}

int create_hidden(int dir_fd, mode_t mode)
{
    if (!make_hidden_directory(dir_fd))
        return -1;
    SignalsHeld held;
    int fd = ::openat(hidden_fd, file_in_hidden_directory, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC | O_NOCTTY,
                      mode);
    if (fd >= 0)
        hidden_state = file_in_directory;
    fd = above_standard_streams(fd);
    if (fd < 0) {
        const int error_number = errno;
        remove_hidden_name();
        errno = error_number;
    }
    return fd;
}

bool give_hidden_name(int fd, int dir_fd)
{
    if (!make_hidden_directory(dir_fd))
        return false;
    SignalsHeld held;
    if (link_file(fd, hidden_fd, file_in_hidden_directory)) {
        hidden_state = file_in_directory;
        return true;
    }
    const int error_number = errno;
    remove_hidden_name();
    errno = error_number;
    return false;
}

bool link_new_name(int fd, int dir_fd, const std::string& base)
{
    return link_file(fd, dir_fd, base.c_str());
}

bool put_hidden_name_in_place(const std::string& base)
{
    if (::renameat(hidden_fd, file_in_hidden_directory, parent_fd, base.c_str()) != 0)
        return false;
    hidden_state = directory_made;
    remove_hidden_name();
    return true;
}

namespace {

// Every copy of ours is a directory, so a folder without subdirectories
// holds none, and in a folder of many recordings that is the rule. Only
// where the file system counts a directory's subdirectories in its link
// count (2 and no more for none) is the count trusted; btrfs gives 1, and a
// network file system may give anything, so there the folder is read.
bool may_hold_directories(int dir_fd)
{
    struct stat st {};
    struct statfs fs {};
    if (::fstat(dir_fd, &st) != 0 || ::fstatfs(dir_fd, &fs) != 0)
        return true;
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return st.st_nlink != 2;
    default:
        return true;
    }
}

} // namespace

void remove_abandoned_copies(int dir_fd)
{
    const Self& me = self();
    // Without this boot's id no copy can be told from another machine's.
    if (!known(me.owner.boot) || !may_hold_directories(dir_fd))
        return;
    int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0)
        return;
    DIR* listing = ::fdopendir(list_fd);
    if (!listing) {
        ::close(list_fd);
        return;
    }
    const long pid = static_cast<long>(::getpid());
    while (struct dirent* entry = ::readdir(listing)) {
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        HiddenNameOwner owner;
        if (!parse_hidden_name(entry->d_name, owner))
            continue;
        if (std::strcmp(owner.boot, me.owner.boot) == 0) {
            // This boot: a process of this namespace that has ended.
            if (me.owner.pid_namespace == 0 || owner.pid_namespace != me.owner.pid_namespace || owner.pid == pid)
                continue;
            if (::kill(static_cast<pid_t>(owner.pid), 0) == 0 || errno != ESRCH)
                continue;
            remove_copy(dir_fd, entry->d_name, false);
        } else if (known(me.owner.machine) && known(owner.boot) && std::strcmp(owner.machine, me.owner.machine) == 0) {
            // An earlier boot of this machine, whose processes have all ended.
            remove_copy(dir_fd, entry->d_name, true);
        }
    }
    ::closedir(listing);
}

} // namespace wave::system
