// Appending a byte range of one file to the end of another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wave {

// Appends count bytes of the open source, read from offset on, to the open
// destination behind its header (header_file.h), in passes that fill up to
// buffer_count buffers of one chunk (at most 32768 bytes) each before
// writing them all out. The first chunk of the copy is 32768 - 44 bytes, so
// every later one starts on a 32 KiB boundary of the destination. Then
// checks, on the same descriptor, that the destination's length is
// count + 44.
//
// Returns true on failure: a short source, a short write, a destination that
// does not end at count + 44 bytes, or a count below zero (nothing is copied
// then). A long copy shows the progress line (progress.h), which a complete
// one keeps up through commit_destination's sync.
bool copy_block(int64_t count, int64_t offset, uint8_t buffer_count);

// Where the last copy_block stopped short, for the line that follows its
// failure: at a write of the destination (a full disk), at a read of the
// source (a bad sector), or at neither (the source ended early), with the
// system's error number where it gave one.
struct CopyFault {
    enum class Side { none, source, destination };
    Side side = Side::none;
    int error_number = 0;
};
CopyFault last_copy_fault();

// For tests: called after each pass's fill phase with the held count of every
// buffer filled in it, in order.
using PassObserver = void (*)(const std::size_t* held, int filled);
void set_pass_observer(PassObserver observer);

} // namespace wave
