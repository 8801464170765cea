#include "posix_file.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace wave::posix {

namespace {

bool is_read_only(const struct stat& st)
{
    return (st.st_mode & 0222) == 0;
}

// With standard input, output or error closed, an open would hand out that
// number, and the next console message or key read would then go to the
// file itself: a file is therefore always kept above the three.
int above_standard_streams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// O_NONBLOCK keeps the open itself from waiting on a FIFO. The file is then
// checked to be regular; regular files ignore O_NONBLOCK, so it can stay.
int open_regular(const std::string& name, int flags, bool writable)
{
    int fd;
    do
        fd = ::open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    fd = above_standard_streams(fd);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writable && is_read_only(st))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int open_existing_read_write(const std::string& name)
{
    return open_regular(name, O_RDWR, true);
}

int open_existing_read_only(const std::string& name)
{
    return open_regular(name, O_RDONLY, false);
}

int create_truncated(const std::string& name)
{
    // Under a file-size limit (ulimit -f) a write past it would otherwise end
    // the program by SIGXFSZ; ignored, it is a short write that the copy
    // reports.
    std::signal(SIGXFSZ, SIG_IGN);
    int fd;
    do
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // The new file is opened again by name to take the sample data, and
        // only a writable file can be: a mask without the owner's write bit
        // (umask 0222) would leave it as a bare header.
        struct stat st;
        if (::fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) == 0)
            ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
        return above_standard_streams(fd);
    }
    if (errno != EEXIST)
        return -1;
    // The name exists: it is emptied only once it is known to be a writable
    // regular file, so a refusal leaves it as it was.
    fd = open_regular(name, O_WRONLY, true);
    if (fd < 0)
        return -1;
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

int64_t seek_to_end(int fd)
{
    return static_cast<int64_t>(::lseek(fd, 0, SEEK_END));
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

bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace wave::posix
