// Appending a byte range of one file to the end of another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wave {

// Appends count bytes of the open source, read from offset on, to the open
// destination behind its header (header_file.h), in passes that fill up to
// buffer_count buffers of one chunk (at most 32768 bytes) each before
// writing them all out. The first chunk of the copy is 32768 - 44 bytes, so
// every later one starts on a 32 KiB boundary of the destination. While it
// writes, the destination's data are sent on to the disk a window of a few
// MiB at a time, at most two windows on their way, so that the data sync
// before the commit has little left to write. Then checks, on the same
// descriptor, that the destination's length is count + 44.
//
// Returns true on failure: a short source, a short write, a destination that
// does not end at count + 44 bytes, or a count below zero (nothing is copied
// then).
bool copy_block(int64_t count, int64_t offset, uint8_t buffer_count);

// For tests: called after each pass's fill phase with the held count of every
// buffer filled in it, in order.
using PassObserver = void (*)(const std::size_t* held, int filled);
void set_pass_observer(PassObserver observer);

} // namespace wave
