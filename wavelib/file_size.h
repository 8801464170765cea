// The length of a file given by name.
#pragma once

#include <cstdint>
#include <string>

namespace wave {

// Opens the file under a handle of its own, in the same mode as the source
// (reading and writing, so a read-only file counts as missing), and returns
// its true length, however long; 0 when it cannot be opened.
int64_t file_size_of(const std::string& name);

} // namespace wave
