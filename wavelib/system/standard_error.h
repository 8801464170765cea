// Standard error, for the program's lines written there.
#pragma once

#include <cstddef>

namespace wave::system {

// Writes every byte it can to standard error. A write that fails is given
// up without a word: there is no stream left to report it on. SIGPIPE is
// ignored first, so a closed pipe there does not end the program.
void write_stderr(const char* bytes, std::size_t count);

bool standard_error_is_terminal();

// From now on nothing is written to standard error, by write_stderr or the
// failed-write report: for a standard error that is a file the program must
// not write.
void keep_off_standard_error();
bool standard_error_kept_off();

} // namespace wave::system
