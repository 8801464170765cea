#include "file_size.h"

#include "posix_file.h"

namespace wave {

int32_t file_size_of(const std::string& name)
{
    int fd = posix::open_existing_read_write(name);
    if (fd < 0)
        return 0;
    // Lengths are signed 32-bit throughout the suite; a longer file keeps the
    // low 32 bits of its length.
    int32_t length = static_cast<int32_t>(static_cast<uint32_t>(posix::length_of(fd)));
    posix::close_file(fd);
    return length;
}

} // namespace wave
