// The length of a file given by name.
#pragma once

#include <cstdint>
#include <string>

namespace wave {

// The length of the named file, looked up without opening it, under the
// rules of a source: a file that is not a regular file, or that may not be
// written (read-only), counts as missing. 0 for a missing file.
int64_t file_size_of(const std::string& name);

} // namespace wave
