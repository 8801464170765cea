// What the progress line of a long write needs from the system: the width
// of the terminal that shows it and the line erased on every way out (the
// output is put on the disk range by range with system/files.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace wave::system {

// The columns of the terminal or console that standard error is on; 0 where
// it cannot be told.
int standard_error_columns();

// The bytes that erase the progress line now on standard error (none:
// count 0), written there should the program end meanwhile (the cutter's
// keyboard break, SIGTERM, SIGHUP, an exit), so that a run cut short leaves
// no half-drawn line for the shell's prompt to follow. At most 512 bytes
// are kept.
void set_line_to_erase(const char* bytes, std::size_t count);

} // namespace wave::system
