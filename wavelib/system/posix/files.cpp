#include "system/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include "system/posix/internal.h"

namespace wave::system {

namespace {

// What an open needs to know of a file, from one statx: its kind and mode,
// its owner, whether it is immutable (where the file system says), which
// mount holds it, and its identity.
using FileFacts = struct statx;

bool look_up(int dir_fd, const char* name, int flags, FileFacts& facts)
{
    constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE | STATX_MNT_ID;
    return ::statx(dir_fd, name, flags, wanted, &facts) == 0 && (facts.stx_mask & STATX_TYPE) &&
           (facts.stx_mask & STATX_MODE);
}

bool is_regular(const FileFacts& facts)
{
    return S_ISREG(facts.stx_mode);
}

// What the write-permission rule can take from the mount a file sits on, the
// same for every file there: looked up once per mount and kept.
struct MountFacts {
    bool read_only = false;
    // The mount's file system decides a write by the mode bits alone (local
    // file systems with the usual permission model; not NFS, FUSE or the
    // like, where a server or a daemon has its own say).
    bool mode_decides = false;
};

bool permission_by_mode(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // F2FS
        return true;
    default:
        return false;
    }
}

constexpr int max_mounts_kept = 8;
struct KeptMount {
    uint64_t id;
    MountFacts facts;
};
KeptMount kept_mounts[max_mounts_kept];
int mounts_kept = 0;

// fd, when not -1, is an open descriptor of a file on the mount; else name,
// in dir_fd, leads to one.
MountFacts mount_facts(const FileFacts& file, int fd, int dir_fd, const char* name)
{
    const bool id_known = (file.stx_mask & STATX_MNT_ID) != 0;
    if (id_known) {
        for (int i = 0; i < mounts_kept; ++i)
            if (kept_mounts[i].id == file.stx_mnt_id)
                return kept_mounts[i].facts;
    }
    MountFacts facts;
    struct statfs fs;
    int looked = -1;
    if (fd >= 0) {
        looked = ::fstatfs(fd, &fs);
    } else if (dir_fd == AT_FDCWD) {
        looked = ::statfs(name, &fs);
    } else {
        int file_fd = ::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (file_fd >= 0) {
            looked = ::fstatfs(file_fd, &fs);
            ::close(file_fd);
        }
    }
    if (looked != 0)
        return facts; // nothing known: every file is asked about by itself
    facts.read_only = (fs.f_flags & ST_RDONLY) != 0;
    facts.mode_decides = permission_by_mode(fs.f_type);
    if (id_known && mounts_kept < max_mounts_kept)
        kept_mounts[mounts_kept++] = {file.stx_mnt_id, facts};
    return facts;
}

uid_t effective_user()
{
    static const uid_t user = ::geteuid();
    return user;
}

// What the access check's refusal means: a denial is no write permission,
// anything else (a read-only file system, an immutable file) the system's
// own reason.
FileFaultReport access_refusal(int error_number)
{
    return error_number == EACCES ? FileFaultReport{FileFault::no_write_permission} : system_fault(error_number);
}

// The name, opened by the kernel for what it is without opening the file
// itself (O_PATH): no FIFO is opened for reading, so a process waiting on one
// is not released, and no device's driver is reached. A link is followed by
// the kernel, as any open follows it. Every fact of the source comes from
// this descriptor.
int open_path(const std::string& name)
{
    int fd;
    do
        fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// An entry of /proc/self/fd leads to exactly the file its descriptor holds,
// whatever has become of the name since; asked once whether /proc is the
// kernel's own.
bool descriptor_links_available()
{
    static const bool available = [] {
        constexpr long proc_magic = 0x9FA0;
        struct statfs fs;
        return ::statfs("/proc/self/fd", &fs) == 0 && fs.f_type == proc_magic;
    }();
    return available;
}

// /proc/self/fd itself, held open for the rest of the run by a lister, which
// reopens every file through it: the walk to it is then not made again for
// each file. -1 where it cannot be held.
int descriptor_directory()
{
    static const int directory = [] {
        int fd = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
        return above_standard_streams(fd);
    }();
    return directory;
}

// Opens for reading the file that path_fd (an O_PATH descriptor) holds,
// through its entry in /proc/self/fd (by way of the held directory, where
// through_held_directory and one is held); -1 with errno set when that fails.
int reopen_for_reading(int path_fd, bool through_held_directory)
{
    char link[32] = "/proc/self/fd/";
    constexpr int prefix = 14;
    char digits[12];
    int count = 0;
    for (unsigned n = static_cast<unsigned>(path_fd); count == 0 || n != 0; n /= 10)
        digits[count++] = static_cast<char>('0' + n % 10);
    char* end = link + prefix;
    while (count > 0)
        *end++ = digits[--count];
    *end = '\0';
    const int directory = through_held_directory ? descriptor_directory() : -1;
    int fd;
    do
        fd = directory >= 0 ? ::openat(directory, link + prefix, O_RDONLY | O_CLOEXEC | O_NOCTTY)
                            : ::open(link, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The open by name that takes over where /proc cannot lead back from the
// descriptor (not mounted) or where the descriptor limit leaves no room for
// a second descriptor beside it: O_NONBLOCK so that even a FIFO put at the
// name meanwhile is not waited on, and what it gives is checked against the
// facts already taken.
int open_name_for_reading(const std::string& name, const FileIdentity& expected)
{
    int fd;
    do
        fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 && !same_identity(expected, identity_of(fd))) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

// The lister's O_PATH descriptors, closed together rather than one by one:
// a close is a system call of its own, as dear as the read. The held
// numbers are closed by runs of consecutive ones, one close_range a run, so
// that no descriptor the program did not open here is ever touched; the
// lowest free number goes to each open, so the runs are long.
constexpr int max_held_paths = 32;
int held_path_fds[max_held_paths];
int held_paths = 0;

void release_held_paths()
{
    std::sort(held_path_fds, held_path_fds + held_paths);
    for (int i = 0; i < held_paths;) {
        int j = i + 1;
        while (j < held_paths && held_path_fds[j] == held_path_fds[j - 1] + 1)
            ++j;
        const auto first = static_cast<unsigned>(held_path_fds[i]);
        const auto last = static_cast<unsigned>(held_path_fds[j - 1]);
        if (::close_range(first, last, 0) != 0)
            for (int k = i; k < j; ++k)
                ::close(held_path_fds[k]);
        i = j;
    }
    held_paths = 0;
}

void hold_path(int fd)
{
    // A number of a closed standard stream is given back at once, as it was.
    if (fd <= STDERR_FILENO) {
        ::close(fd);
        return;
    }
    held_path_fds[held_paths++] = fd;
    if (held_paths == max_held_paths)
        release_held_paths();
}

// Where the descriptor limit is reached, the held descriptors make room.
bool room_made(int error)
{
    if ((error != EMFILE && error != ENFILE) || held_paths == 0)
        return false;
    release_held_paths();
    return true;
}

} // namespace

// The write-permission rule, asked without opening for writing (watchers and
// leases see no write open): a mode without any write bit is refused even
// for root, who could write it, and so is a file on a read-only mount or an
// immutable one, each with the reason the system's access check would give.
// Where the mode bits decide, the owner's write bit answers for the owner;
// every other case (another user's file, groups, access lists, a file system
// of its own rules) is put to the system's access check, on the descriptor
// where there is one.
FileFaultReport write_refusal(const struct statx& file, int fd, int dir_fd, const char* name)
{
    if ((file.stx_mode & 0222) == 0)
        return {FileFault::no_write_permission};
    MountFacts mount = mount_facts(file, fd, dir_fd, name);
    if (mount.read_only)
        return system_fault(EROFS);
    const bool immutable_known = (file.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0;
    if (immutable_known && (file.stx_attributes & STATX_ATTR_IMMUTABLE))
        return system_fault(EPERM);
    if (mount.mode_decides && immutable_known && (file.stx_mask & STATX_UID) && file.stx_uid == effective_user() &&
        (file.stx_mode & S_IWUSR))
        return {};
    int answer = -1;
    if (fd >= 0) {
        answer = ::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH);
        if (answer != 0 && errno != EINVAL && errno != ENOSYS)
            return access_refusal(errno);
    }
    if (answer != 0 && ::faccessat(dir_fd, name, W_OK, AT_EACCESS) != 0)
        return access_refusal(errno);
    return {};
}

FileIdentity identity_from(const struct stat& st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

FileIdentity identity_from(const struct statx& facts)
{
    return {static_cast<uint64_t>(makedev(facts.stx_dev_major, facts.stx_dev_minor)),
            static_cast<uint64_t>(facts.stx_ino), true};
}

int above_standard_streams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

namespace {

Opened refused(FileFaultReport fault)
{
    return {-1, {}, fault};
}

Opened open_checked(const std::string& name, bool must_be_writable, bool listing)
{
    // The held directory is opened before the first path descriptor, so that
    // it does not break their run of numbers.
    if (listing && descriptor_links_available())
        descriptor_directory();
    int path_fd = open_path(name);
    if (path_fd < 0 && room_made(errno))
        path_fd = open_path(name);
    if (path_fd < 0)
        return refused(system_fault(errno));
    // The lister's path descriptor is done with once the file is open for
    // reading, or refused; it is closed with the next ones.
    const auto drop_path = [listing](int fd) {
        if (listing)
            hold_path(fd);
        else
            ::close(fd);
    };
    // Kind, write rule and identity are those of the file the descriptor
    // holds, and the open for reading leads back to that same file: a name
    // swapped meanwhile for a FIFO, a device or another file changes nothing.
    FileFacts facts{};
    FileFaultReport fault;
    if (!look_up(path_fd, "", AT_EMPTY_PATH, facts))
        fault = system_fault(errno);
    else if (S_ISDIR(facts.stx_mode))
        fault = {FileFault::directory};
    else if (!is_regular(facts))
        fault = {FileFault::not_regular};
    else if (must_be_writable)
        fault = write_refusal(facts, path_fd, AT_FDCWD, name.c_str());
    if (fault.refused()) {
        drop_path(path_fd);
        return refused(fault);
    }
    const FileIdentity looked_at = identity_from(facts);
    int fd = -1;
    if (descriptor_links_available()) {
        fd = reopen_for_reading(path_fd, listing);
        if (fd < 0 && listing && room_made(errno))
            fd = reopen_for_reading(path_fd, listing);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            ::close(path_fd);
            path_fd = -1;
            fd = open_name_for_reading(name, looked_at);
        }
    } else {
        fd = open_name_for_reading(name, looked_at);
    }
    if (path_fd >= 0) {
        int saved = errno;
        drop_path(path_fd);
        errno = saved;
    }
    fd = above_standard_streams(fd);
    if (fd < 0)
        return refused(system_fault(errno));
    return {fd, looked_at, {}};
}

} // namespace

// A source is opened in two steps. The name is first opened for what it
// is, without opening the file (O_PATH, a link followed by the kernel):
// kind, write rule and identity come from that descriptor, and the file is
// then opened for reading through it (/proc/self/fd), so the descriptor
// returned holds that very file. Only where /proc is not mounted, or the
// descriptor limit leaves no room for the second descriptor, is the name
// opened again (O_NONBLOCK), and what that gives checked to be the same
// file. What a mount says for the write rule is asked once per mount. The
// lister holds /proc/self/fd open for the rest of the run (one descriptor
// more), so that each file's reopen starts there.
Opened open_regular_for_reading(const std::string& name, bool must_be_writable)
{
    return open_checked(name, must_be_writable, false);
}

Opened open_listed_for_reading(const std::string& name, bool must_be_writable)
{
    // What the search saw may have changed since, so the listed name is
    // opened the one safe way as well; the lister, which opens file after
    // file, keeps /proc/self/fd open for it.
    return open_checked(name, must_be_writable, true);
}

int64_t regular_file_length(const std::string& name, bool must_be_writable)
{
    FileFacts file{};
    if (!look_up(AT_FDCWD, name.c_str(), 0, file) || !is_regular(file) || !(file.stx_mask & STATX_SIZE))
        return -1;
    if (must_be_writable && write_refusal(file, -1, AT_FDCWD, name.c_str()).refused())
        return -1;
    return static_cast<int64_t>(file.stx_size);
}

FileIdentity identity_of(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    return identity_from(st);
}

FileIdentity identity_of(const std::string& name)
{
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        return {};
    return identity_from(st);
}

FileIdentity standard_output_identity()
{
    return identity_of(STDOUT_FILENO);
}

FileIdentity standard_error_identity()
{
    return identity_of(STDERR_FILENO);
}

namespace {

constexpr int max_blocks = 64;

// The one loop over short transfers: runs transfer (readv or writev, or a
// single read or write) until every block is done or a call moves nothing.
// error receives the system's error number of a call that failed, 0 when
// one moved nothing.
template <typename Transfer>
std::size_t transfer_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count, Transfer transfer,
                            int& error)
{
    error = 0;
    struct iovec iov[max_blocks];
    if (count > max_blocks)
        count = max_blocks;
    for (int i = 0; i < count; ++i)
        iov[i] = {buffers[i], sizes[i]};
    struct iovec* next = iov;
    int left = count;
    std::size_t done = 0;
    while (left > 0) {
        if (next->iov_len == 0) {
            ++next;
            --left;
            continue;
        }
        ssize_t n = transfer(fd, next, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        done += static_cast<std::size_t>(n);
        auto moved = static_cast<std::size_t>(n);
        while (left > 0 && moved >= next->iov_len) {
            moved -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<uint8_t*>(next->iov_base) + moved;
            next->iov_len -= moved;
        }
    }
    return done;
}

ssize_t read_one(int fd, const struct iovec* block, int)
{
    return ::read(fd, block->iov_base, block->iov_len);
}

ssize_t write_one(int fd, const struct iovec* block, int)
{
    return ::write(fd, block->iov_base, block->iov_len);
}

// A descriptor left non-blocking by whoever set it up (a pipe shared with a
// slow reader) is waited on until it takes more.
bool wait_until_writable(int fd)
{
    struct pollfd out {fd, POLLOUT, 0};
    int rc;
    do
        rc = ::poll(&out, 1, -1);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && (out.revents & POLLNVAL) == 0;
}

ssize_t write_one_waiting(int fd, const struct iovec* block, int left)
{
    for (;;) {
        ssize_t n = write_one(fd, block, left);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return n;
        const int saved = errno;
        if (!wait_until_writable(fd)) {
            errno = saved;
            return n;
        }
    }
}

} // namespace

std::size_t read_fully(int fd, void* buffer, std::size_t count)
{
    auto* block = static_cast<uint8_t*>(buffer);
    int error;
    return transfer_blocks(fd, &block, &count, 1, read_one, error);
}

std::size_t write_fully(int fd, const void* buffer, std::size_t count)
{
    int error;
    return write_all(fd, buffer, count, error, false);
}

std::size_t write_all(int fd, const void* buffer, std::size_t count, int& error, bool wait_when_full)
{
    auto* block = static_cast<uint8_t*>(const_cast<void*>(buffer));
    return wait_when_full ? transfer_blocks(fd, &block, &count, 1, write_one_waiting, error)
                          : transfer_blocks(fd, &block, &count, 1, write_one, error);
}

namespace {

int transfer_error = 0;

} // namespace

std::size_t read_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count)
{
    return transfer_blocks(fd, buffers, sizes, count, ::readv, transfer_error);
}

std::size_t write_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count)
{
    return transfer_blocks(fd, buffers, sizes, count, ::writev, transfer_error);
}

int last_transfer_error()
{
    return transfer_error;
}

void advise_sequential(int fd)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool seek_to(int fd, int64_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t length_of(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_size);
}

void close_file(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

int64_t shared_block_size(int fd)
{
    struct statfs fs;
    struct stat st;
    if (::fstatfs(fd, &fs) != 0 || ::fstat(fd, &st) != 0 || st.st_blksize <= 0)
        return 0;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0xF2F52010: // F2FS
        return 0;
    default:
        // Any other file system is asked: one refused call costs nothing
        // beside the copy. st_blksize is the file system's block or a
        // multiple of it, so a range aligned to it is aligned for the clone.
        return static_cast<int64_t>(st.st_blksize);
    }
}

bool share_blocks(int from, int64_t from_offset, int to, int64_t to_offset, int64_t count)
{
    if (from_offset < 0 || to_offset < 0 || count <= 0)
        return false;
    struct file_clone_range range {};
    range.src_fd = from;
    range.src_offset = static_cast<uint64_t>(from_offset);
    range.src_length = static_cast<uint64_t>(count);
    range.dest_offset = static_cast<uint64_t>(to_offset);
    int rc;
    do
        rc = ::ioctl(to, FICLONERANGE, &range);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

int64_t next_data(int fd, int64_t offset)
{
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (at >= 0)
        return static_cast<int64_t>(at);
    return errno == ENXIO ? no_more_data : -1;
}

int64_t next_hole(int fd, int64_t offset)
{
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), SEEK_HOLE);
    if (at >= 0)
        return static_cast<int64_t>(at);
    return errno == ENXIO ? offset : -1;
}

bool extend_to(int fd, int64_t length)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        transfer_error = errno;
        return false;
    }
    if (st.st_size >= length)
        return true;
    int rc;
    do
        rc = ::ftruncate(fd, static_cast<off_t>(length));
    while (rc != 0 && errno == EINTR);
    transfer_error = rc == 0 ? 0 : errno;
    return rc == 0;
}

} // namespace wave::system
