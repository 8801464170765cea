/*
 * Opens existing regular files for reading and moves bytes through plain descriptors. Opening by
 * name checks type and write permission with stat first, then opens, then compares the device and
 * inode of the descriptor with those that were checked. The transfer functions retry when a signal
 * interrupts them and stop at the first call that moves nothing, so a result below the requested
 * count stands for end of file and error alike.
 */
#include "posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace wave::posix {

namespace {

// Tests the write bits of owner, group and others together: 0444 & 0222 is 0, so read-only; 0644 &
// 0222 is 0200, so not.
bool is_read_only(const struct stat& st)
{
    return (st.st_mode & 0222) == 0;
}

// The write-permission rule, asked without opening for writing (watchers and
// leases see no write open).
bool may_write(const struct stat& st, const std::string& name)
{
    // The mode is tested as well because the access check grants root writing even to a 0444 file.
    // AT_EACCESS asks for the effective user and group, the ones an open is judged by.
    return !is_read_only(st) && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

FileIdentity identity_from(const struct stat& st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

} // namespace

int above_standard_streams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    // The copy gets the lowest free number from 3 up. Close-on-exec is requested again because a
    // duplicate does not inherit it. The low number is closed even if the copy fails, so -1 leaves
    // no descriptor behind.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

int open_regular_for_reading(const std::string& name, bool must_be_writable)
{
    struct stat before;
    if (::stat(name.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
        return -1;
    if (must_be_writable && !may_write(before, name))
        return -1;
    // O_NONBLOCK: should the name have become a FIFO since the look, the open
    // still does not wait on it. Regular files ignore the flag.
    int fd;
    do
        fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    fd = above_standard_streams(fd);
    if (fd < 0)
        return -1;
    struct stat after;
    // The name may lead elsewhere by the time it is opened. fstat describes the file actually
    // held, and a mismatch means the checks above were made on another file.
    if (::fstat(fd, &after) != 0 || !same_identity(identity_from(before), identity_from(after))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int64_t regular_file_length(const std::string& name, bool must_be_writable)
{
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    if (must_be_writable && !may_write(st, name))
        return -1;
    return static_cast<int64_t>(st.st_size);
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

bool same_identity(const FileIdentity& a, const FileIdentity& b)
{
    // Two failed lookups are not a match: without the known tests, two empty identities would
    // compare equal.
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

std::size_t read_fully(int fd, void* buffer, std::size_t count)
{
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t write_fully(int fd, const void* buffer, std::size_t count)
{
    auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

constexpr int max_blocks = 64;

// Runs readv or writev until every block is done or a call moves nothing.
template <typename Transfer>
std::size_t transfer_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count, Transfer transfer)
{
    struct iovec iov[max_blocks];
    if (count > max_blocks)
        count = max_blocks;
    for (int i = 0; i < count; ++i)
        iov[i] = {buffers[i], sizes[i]};
    struct iovec* next = iov;
    int left = count;
    std::size_t done = 0;
    while (left > 0) {
        // Empty blocks at the front are passed over here, so a list with nothing left to move ends
        // without a system call.
        if (next->iov_len == 0) {
            ++next;
            --left;
            continue;
        }
        ssize_t n = transfer(fd, next, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
        auto moved = static_cast<std::size_t>(n);
        // Drops finished blocks and trims the one cut short: with sizes 4 and 8 and 6 bytes moved,
        // the first is passed, 2 remain, and the second continues at offset 2 with 6 bytes left.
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

} // namespace

std::size_t read_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count)
{
    return transfer_blocks(fd, buffers, sizes, count, ::readv);
}

std::size_t write_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count)
{
    return transfer_blocks(fd, buffers, sizes, count, ::writev);
}

bool seek_to(int fd, int64_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t length_of(int fd)
{
    struct stat st;
    // A failure gives 0, the same as an empty file, where regular_file_length gives -1.
    if (::fstat(fd, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_size);
}

void close_file(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool same_file(const std::string& a, const std::string& b)
{
    return same_identity(identity_of(a), identity_of(b));
}

} // namespace wave::posix
