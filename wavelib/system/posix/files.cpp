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

} // namespace

// What the access check's refusal means: a denial is no write permission,
// anything else (a read-only file system, an immutable file) the system's
// own reason.
FileFaultReport access_refusal(int error_number)
{
    return error_number == EACCES ? FileFaultReport{FileFault::no_write_permission} : system_fault(error_number);
}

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

// The look before the open: the kind of what the name leads to, and where
// the name is a link, the file it leads to. A directory, a FIFO or a device
// found here is refused without being opened.
struct Look {
    FileFaultReport fault;
    Sighting seen;
};

FileFaultReport kind_refusal(const FileFacts& facts)
{
    if (S_ISDIR(facts.stx_mode))
        return {FileFault::directory};
    if (!is_regular(facts))
        return {FileFault::not_regular};
    return {};
}

// The link itself is looked at first, so that a name that is no link is
// then opened without following one put there meanwhile.
Look look_at_name(const char* name)
{
    Look look;
    FileFacts facts{};
    if (!look_up(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, facts)) {
        look.fault = system_fault(errno);
        return look;
    }
    look.seen.through_link = S_ISLNK(facts.stx_mode);
    if (look.seen.through_link && !look_up(AT_FDCWD, name, 0, facts)) {
        look.fault = system_fault(errno);
        return look;
    }
    look.fault = kind_refusal(facts);
    look.seen.identity = identity_from(facts);
    return look;
}

// The lister's descriptors, closed together rather than one by one: a
// close is a system call of its own, as dear as the read of the header. The
// held numbers are closed by runs of consecutive ones, one close_range a
// run, so that no descriptor the program did not open here is touched; the
// lowest free number goes to each open, so a batch is mostly one run.
constexpr int max_held_listed = 32;
int held_listed[max_held_listed];
int listed_held = 0;

// Where the descriptor limit is reached, the held descriptors make room.
bool room_made(int error)
{
    if ((error != EMFILE && error != ENFILE) || listed_held == 0)
        return false;
    close_held_listed_files();
    return true;
}

// O_NONBLOCK: an open never waits, neither for a FIFO's writer (should one
// be renamed in at this very moment) nor for a lease's holder, whose lease
// the open would have to break first; EWOULDBLOCK then refuses the file with
// the system's reason. O_NOCTTY: a terminal put at the name never becomes
// the program's own. O_NOFOLLOW where the look saw no link: a link put at
// the name since, to a device say, is not followed.
int open_for_reading(const char* name, bool through_link)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (through_link ? 0 : O_NOFOLLOW);
    int fd;
    do
        fd = ::open(name, flags);
    while ((fd < 0 && errno == EINTR) || (fd < 0 && room_made(errno)));
    return above_standard_streams(fd);
}

// Why a file that the open refused is refused: the write rule is asked
// before the open on a file that opens, so where it refuses too (no write
// bit on an unreadable file, say), its reason is the one given.
FileFaultReport open_refusal(int open_error, const char* name, bool must_be_writable)
{
    FileFacts facts{};
    if (must_be_writable && look_up(AT_FDCWD, name, 0, facts) && is_regular(facts)) {
        FileFaultReport unwritable = write_refusal(facts, -1, AT_FDCWD, name);
        if (unwritable.refused())
            return unwritable;
    }
    return system_fault(open_error);
}

Opened open_looked_at(const char* name, Look look, bool must_be_writable)
{
    if (look.fault.refused())
        return refused(look.fault);
    int fd = open_for_reading(name, look.seen.through_link);
    if (fd < 0 && errno == ELOOP && !look.seen.through_link) {
        // The entry has become a link since it was looked at: it is taken
        // the way a link is, looked at through the link first.
        look = look_at_name(name);
        if (look.fault.refused())
            return refused(look.fault);
        fd = open_for_reading(name, true);
    }
    if (fd < 0)
        return refused(open_refusal(errno, name, must_be_writable));
    // Kind, identity and write rule are those of the file the descriptor
    // holds. What was opened unread is closed unread: a FIFO renamed in at
    // the moment of the open, a device behind a link retargeted meanwhile.
    FileFacts facts{};
    FileFaultReport fault;
    if (!look_up(fd, "", AT_EMPTY_PATH, facts))
        fault = system_fault(errno);
    else
        fault = kind_refusal(facts);
    const FileIdentity opened = fault.refused() ? FileIdentity{} : identity_from(facts);
    // The file looked at is no longer at the name: it was taken away there.
    if (!fault.refused() && look.seen.identity.known && !same_identity(look.seen.identity, opened))
        fault = system_fault(ENOENT);
    if (!fault.refused() && must_be_writable)
        fault = write_refusal(facts, fd, AT_FDCWD, name);
    if (fault.refused()) {
        ::close(fd);
        return refused(fault);
    }
    return {fd, opened, {}};
}

} // namespace

Opened open_regular_for_reading(const std::string& name, bool must_be_writable)
{
    return open_looked_at(name.c_str(), look_at_name(name.c_str()), must_be_writable);
}

Opened open_listed_for_reading(const std::string& name, const Sighting& seen, bool must_be_writable)
{
    // The search's look stands for the file's kind: an entry that was a
    // regular file itself is opened at once, with nothing looked up first.
    // A link the search did not follow to its file is looked at here.
    if (seen.through_link && !seen.identity.known)
        return open_regular_for_reading(name, must_be_writable);
    return open_looked_at(name.c_str(), {{}, seen}, must_be_writable);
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

// sync_file_range moves the range's dirty pages to the disk and leaves the
// file's own records alone, which the data sync before the commit writes;
// with the waits it returns once the range's pages are written.
void start_writing_out(int fd, int64_t offset, int64_t count)
{
    if (count > 0)
        ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

bool finish_writing_out(int fd, int64_t offset, int64_t count)
{
    if (count <= 0)
        return true;
    // Waiting before as well as after: pages that a write-out begun earlier
    // still has under way are waited for too.
    constexpr unsigned int flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    int rc;
    do
        rc = ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count), flags);
    while (rc != 0 && errno == EINTR);
    return rc == 0 || (errno != ENOSYS && errno != ESPIPE && errno != EINVAL);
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

void close_held_listed_files()
{
    std::sort(held_listed, held_listed + listed_held);
    for (int i = 0; i < listed_held;) {
        int j = i + 1;
        while (j < listed_held && held_listed[j] == held_listed[j - 1] + 1)
            ++j;
        const auto first = static_cast<unsigned>(held_listed[i]);
        const auto last = static_cast<unsigned>(held_listed[j - 1]);
        if (::close_range(first, last, 0) != 0)
            for (int k = i; k < j; ++k)
                ::close(held_listed[k]);
        i = j;
    }
    listed_held = 0;
}

void close_listed(int fd)
{
    if (fd <= STDERR_FILENO) {
        close_file(fd);
        return;
    }
    held_listed[listed_held++] = fd;
    if (listed_held == max_held_listed)
        close_held_listed_files();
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
    if (st.st_size >= length) {
        transfer_error = 0;
        return true;
    }
    int rc;
    do
        rc = ::ftruncate(fd, static_cast<off_t>(length));
    while (rc != 0 && errno == EINTR);
    transfer_error = rc == 0 ? 0 : errno;
    return rc == 0;
}

} // namespace wave::system
