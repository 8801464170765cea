// Standard error, for the one line that follows a fatal message.
#pragma once

#include <cstddef>

namespace wave::posix {

// Writes the bytes to standard error, looping over short writes; a failure
// ends the attempt without a report.
void write_stderr(const char* bytes, std::size_t count);

} // namespace wave::posix
