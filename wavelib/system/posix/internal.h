// What the POSIX files of the platform layer share among themselves: which
// file a stat or a statx describes, and the one loop over short writes.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>

#include "system/files.h"

namespace wave::system {

FileIdentity identity_from(const struct stat& st);
FileIdentity identity_from(const struct statx& facts);

// write_fully, telling why it stopped short: error receives the system's
// error number of the write that failed, 0 when one moved nothing. With
// wait_when_full, a non-blocking descriptor that takes nothing for now is
// waited on instead.
std::size_t write_all(int fd, const void* buffer, std::size_t count, int& error, bool wait_when_full);

} // namespace wave::system
