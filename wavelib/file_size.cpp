#include "file_size.h"

#include "system/files.h"

namespace wave {

int64_t file_size_of(const std::string& name)
{
    // No descriptor is needed, so a descriptor limit cannot make a sound
    // file look empty.
    int64_t length = system::regular_file_length(name, true);
    return length < 0 ? 0 : length;
}

} // namespace wave
