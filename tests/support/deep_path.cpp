/*
 * Reaches files under very long paths by opening one directory at a time, each relative to the one
 * before. The path is split into names, parent_dir walks to the directory of the last one, and
 * write_at and read_at hold that descriptor in a DirFd while they open the file itself. The path
 * builders at the end give names and paths of an exact byte length.
 */
#include "deep_path.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

DirFd::~DirFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Empty names are dropped, so "a//b/" gives "a" and "b". The callers take back() of the result, so
// the path must contain at least one name.
std::vector<std::string> components(const std::string& relative)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : relative) {
        if (c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// The directory that holds relative's last component; with make, the
// directories on the way are created.
int parent_dir(const std::string& root, const std::vector<std::string>& parts, bool make)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stops before the last name: for "a/b/c" it opens a, then b. A failed open leaves fd
    // negative, which ends the loop and leads to the throw below.
    for (std::size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        // The result is ignored because the directory may already exist; if it could not be made,
        // the openat that follows fails.
        if (make)
            ::mkdirat(fd, parts[i].c_str(), 0777);
        int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        throw std::runtime_error("cannot reach the directory of a long path");
    // The caller owns this descriptor and has to close it.
    return fd;
}

} // namespace

void write_at(const std::string& root, const std::string& relative, const std::string& bytes)
{
    auto parts = components(relative);
    DirFd dir(parent_dir(root, parts, true));
    int fd = ::openat(dir.get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write " + parts.back());
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("short write of a fixture");
}

std::string read_fd(int fd, std::size_t limit)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error both end here, and the bytes read so far are returned.
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string read_at(const std::string& root, const std::string& relative, std::size_t limit)
{
    auto parts = components(relative);
    DirFd dir(parent_dir(root, parts, false));
    int fd = ::openat(dir.get(), parts.back().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + parts.back());
    std::string bytes = read_fd(fd, limit);
    ::close(fd);
    return bytes;
}

std::string padded_name(std::size_t length, const std::string& tail)
{
    // The length must not be below the tail's size, or the unsigned subtraction wraps.
    return std::string(length - tail.size(), 'n') + tail;
}

std::string deep_path(std::size_t length, const std::string& tail)
{
    std::string path;
    const std::string step = std::string(200, 'd') + "/";
    // Each step is 201 bytes. For length 500 and a 4-byte tail, two steps make 402 bytes and a
    // third would not fit, so the last name gets the remaining 98: 94 of padding and the tail.
    while (path.size() + step.size() + tail.size() + 1 < length)
        path += step;
    return path + padded_name(length - path.size(), tail);
}
