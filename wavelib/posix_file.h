// The file system as the library needs it, on POSIX.
//
// Descriptors are plain ints; -1 means the open failed. Only regular files
// are opened: a directory, a FIFO, a device or a socket is refused, so no
// program can block on a FIFO or read from a device by mistake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wave::posix {

// An existing regular file for reading and writing. A file whose mode carries
// no write bit at all counts as read-only and is refused even where the
// process could write it (root), as is whatever the open itself refuses.
int open_existing_read_write(const std::string& name);

// An existing regular file for reading only.
int open_existing_read_only(const std::string& name);

// A new empty regular file for writing. An existing file of that name is
// truncated to length 0, unless it is read-only or not a regular file: then
// nothing is changed and the result is -1. A new file keeps its owner's
// write bit whatever the umask, and from the first call on a write past a
// file-size limit comes back short instead of raising SIGXFSZ.
int create_truncated(const std::string& name);

// Moves up to count bytes, looping over short transfers; the result is the
// number of bytes moved before the end of the file or an error.
std::size_t read_fully(int fd, void* buffer, std::size_t count);
std::size_t write_fully(int fd, const void* buffer, std::size_t count);

// One scatter read or gather write over several buffers: block i of sizes[i]
// bytes at buffers[i]. Loops over short transfers like the two above; the
// result is the total moved before the end of the file or an error.
std::size_t read_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count);
std::size_t write_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count);

bool seek_to(int fd, int64_t offset);
int64_t seek_to_end(int fd);
int64_t length_of(int fd);
void close_file(int fd);

// True when both names resolve to one existing file (same device and inode),
// whatever path or link leads to it.
bool same_file(const std::string& a, const std::string& b);

} // namespace wave::posix
