// What a long write of an output needs from the system: the width of the
// terminal that shows its progress, its data put on the disk range by range,
// and a file-size limit met as a failed write.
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
// count 0), written there should a signal end the program meanwhile (the
// keyboard break, SIGTERM, SIGHUP), so that a run cut short leaves no
// half-drawn line for the shell's prompt to follow. At most 512 bytes are
// kept.
void set_line_to_erase(const char* bytes, std::size_t count);

// A write past the file-size limit (`ulimit -f`) fails with EFBIG instead of
// ending the program by SIGXFSZ, so that the failure is reported with its
// reason.
void ignore_file_size_signal();

} // namespace wave::system
