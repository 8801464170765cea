// Appending a byte range of one file to the end of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wave {

// Appends count bytes of the source, read from offset on, to the end of the
// destination, in passes that fill up to buffer_count buffers of one chunk
// (at most 32768 bytes) each before writing them all out. Then reopens the
// destination and checks that its length is count + 44.
//
// Returns true on failure: a short source, a short write, a destination that
// does not end at count + 44 bytes, or a count below zero (nothing is copied
// then). A source or destination that cannot be opened ends the program
// through fatal_error; the copy never creates a file.
bool copy_block(const std::string& source, const std::string& destination, int32_t count, int32_t offset,
                uint8_t buffer_count);

// For tests: called after each pass's fill phase with the held count of every
// buffer filled in it, in order.
using PassObserver = void (*)(const std::size_t* held, int filled);
void set_pass_observer(PassObserver observer);

} // namespace wave
