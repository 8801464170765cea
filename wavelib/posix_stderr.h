// Standard error, for the program's lines written there.
#pragma once

#include <cstddef>

namespace wave::posix {

// Writes every byte it can to standard error. A write that fails is given
// up without a word: there is no stream left to report it on. SIGPIPE is
// ignored first, so a closed pipe there does not end the program.
void write_stderr(const char* bytes, std::size_t count);

bool standard_error_is_terminal();

} // namespace wave::posix
