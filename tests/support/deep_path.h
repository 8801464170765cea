// Files below a directory reached component by component with the *at
// calls: the long-path rows name paths too long for the kernel to take in one
// piece from the test's own directory.
#pragma once

#include <cstddef>
#include <string>

// Closes the descriptor it holds when it goes, so that no early return or
// throw leaks one.
class DirFd {
public:
    explicit DirFd(int fd) : fd_(fd) {}
    ~DirFd();
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Writes bytes to root/relative, making the directories on the way.
void write_at(const std::string& root, const std::string& relative, const std::string& bytes);

// At most limit bytes from the start of root/relative: a sparse source of
// several GiB is compared by its first bytes only.
std::string read_at(const std::string& root, const std::string& relative, std::size_t limit = std::string::npos);

// An interrupted read is tried again, so that a signal to the test does not
// cut a captured stream short.
std::string read_fd(int fd, std::size_t limit = std::string::npos);

// Exactly length bytes, so that a row sits at the longest name or one past it.
std::string padded_name(std::size_t length, const std::string& tail);

// A relative path of exactly length bytes through directories of 200-byte
// names, ending in tail.
std::string deep_path(std::size_t length, const std::string& tail);
