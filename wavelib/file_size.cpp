#include "file_size.h"

#include "posix_file.h"

namespace wave {

int64_t file_size_of(const std::string& name)
{
    int fd = posix::open_existing_read_write(name);
    if (fd < 0)
        return 0;
    int64_t length = posix::length_of(fd);
    posix::close_file(fd);
    return length;
}

} // namespace wave
