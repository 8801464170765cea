// Opening a source, reading and recognising its header, creating a
// destination and writing the header into it.
//
// Each operation that can fail returns true on failure and prints nothing;
// the caller chooses the message and the exit.
#pragma once

#include <string>

namespace wave {

// Opens the existing file for reading and writing at offset 0. The source is
// never written through it, but a file that may not be written (read-only) is
// refused here all the same.
bool open_source(const std::string& name);

// Reads 44 bytes of the source into header and tests the tags "RIFF", "WAVE",
// "fmt " and "data" in that order. A file too short to hold 44 bytes is not
// taken as WAVE either, so stale bytes of an earlier file are never used.
bool read_header();

// Creates the file empty (an existing writable file of that name is
// truncated), open for writing at offset 0.
bool create_destination(const std::string& name);

// Writes the 44 bytes of header at the destination's current position. A
// short write is not reported here: the block copy's final length test finds
// it.
void write_header();

void close_source();
void close_destination();

// True when both names lead to one existing file, by any path or link.
bool names_same_file(const std::string& a, const std::string& b);

} // namespace wave
