// What the POSIX files of the platform layer share among themselves: which
// file a stat or a statx describes, the rule of which file may be written,
// the one loop over short writes, and the terminal's key sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>

#include "system/files.h"

namespace wave::system {

FileIdentity identity_from(const struct stat& st);
FileIdentity identity_from(const struct statx& facts);

// The one rule of whether an existing file may be written: none when it may,
// else why not. file describes the file; fd, when not -1, is a descriptor of
// it (O_PATH will do), and name, in dir_fd, leads to it.
FileFaultReport write_refusal(const struct statx& file, int fd, int dir_fd, const char* name);

// What a refusal to write means: a denial (EACCES) is no write permission,
// anything else (a read-only file system, an immutable file) the system's
// own reason.
FileFaultReport access_refusal(int error_number);

// Closes every descriptor that close_listed still holds.
void close_held_listed_files();

// write_fully, telling why it stopped short: error receives the system's
// error number of the write that failed, 0 when one moved nothing. With
// wait_when_full, a non-blocking descriptor that takes nothing for now is
// waited on instead.
std::size_t write_all(int fd, const void* buffer, std::size_t count, int& error, bool wait_when_full);

// The scan code of a key's escape sequence given without its leading ESC,
// such as "[A" or "OP" or "[15~"; nothing for a sequence that is not
// recognised. Modifier parameters ("[1;5A", Ctrl-Up) are passed over, so a
// modified key gives its plain code.
std::optional<uint8_t> scan_code_of(std::string_view sequence);

} // namespace wave::system
