// What the progress line of a long write needs from the system: the width
// of the terminal that shows it, the output put on the disk range by range,
// and the line erased on every way out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wave::system {

// The columns of the terminal or console that standard error is on; 0 where
// it cannot be told.
int standard_error_columns();

// Starts putting all of fd's data on the disk without waiting, so that the
// waits of write_back_range that follow find the disk busy with all of it.
void start_write_back(int fd);

// Writes count bytes of fd from offset on to the disk and waits until they
// are there, so that the output's sync that follows has that much less to
// do. False where the system has no such call for a range (the whole file
// is then synced at once by the commit); a failure of the write itself is
// left to that sync, which reports it.
bool write_back_range(int fd, int64_t offset, int64_t count);

// The bytes that erase the progress line now on standard error (none:
// count 0), written there should the program end meanwhile (the cutter's
// keyboard break, SIGTERM, SIGHUP, an exit), so that a run cut short leaves
// no half-drawn line for the shell's prompt to follow. At most 512 bytes
// are kept.
void set_line_to_erase(const char* bytes, std::size_t count);

} // namespace wave::system
