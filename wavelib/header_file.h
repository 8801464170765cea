// Opening a source, reading and recognising its header, making the new
// destination file and writing the header into it.
//
// Each operation that can refuse a file hands back a FileRefusal, true on
// failure, which carries the reason; it prints nothing, and the caller
// chooses the message and the exit (file_fault.h gives the reason's text).
//
// A destination is a new file that takes the place of its name only when
// commit_destination is called after a complete copy: until then the name
// keeps whatever it held, and a run that ends in any other way (an error
// exit, a signal) leaves no new file behind.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

#include "system/faults.h"

namespace wave {

// What an operation on a file hands back: none when it went well, else why
// it refused, as the refusing check found it.
struct [[nodiscard]] FileRefusal {
    system::FileFaultReport report;

    explicit operator bool() const { return report.refused(); }
};

// Opens the existing regular file for reading at offset 0. The source is
// never written, but a file that may not be written (read-only, or on a
// read-only mount) is refused here all the same, without any open for
// writing.
FileRefusal open_source(const std::string& name);

// The same for a name that the directory search has just given: the search
// has seen a regular file there, and the open takes fewer system calls.
FileRefusal open_listed_source(const std::string& name);

// The next "*.WAV" file of the current directory, in the directory's own
// order (system/directory.h says which entries count), for
// open_listed_source; false once there are no more. The search starts at
// the first call.
bool next_wav_file(std::string& name);

// Reads 44 bytes of the source into header and tests the tags "RIFF", "WAVE",
// "fmt " and "data" in that order. A file too short to hold 44 bytes is not
// taken as WAVE either, so stale bytes of an earlier file are never used.
bool read_header();

// Makes the new file for the output name (see above), open for writing at
// offset 0. Refused when an existing file at the name is not a writable
// regular file or is the source, and when nothing can be created beside it.
FileRefusal create_destination(const std::string& name);

// The refusals of create_destination that need nothing made (a link not to
// be followed, a file that cannot be replaced), asked before a dialogue.
FileRefusal check_destination(const std::string& name);

// Writes the 44 bytes of header at the destination's current position. A
// short write is not reported here: the block copy's final length test finds
// it.
void write_header();

// Puts the finished destination in place over its name; on failure the name
// is left as it was.
FileRefusal commit_destination();

void close_source();
// Drops a destination that was never committed.
void close_destination();

// True when both names lead to one existing file, by any path or link.
bool names_same_file(const std::string& a, const std::string& b);

// A file name in the encoding of the programs' texts, and the name with its
// last byte replaced, as the system holds names (system/names.h).
std::string name_as_shown(std::string_view name);
std::string with_last_byte_replaced(const std::string& name, char replacement);

// The length of the open source, from its descriptor: the file whose bytes
// the copy reads, whatever the name leads to by then. 0 when it cannot be
// told.
int64_t source_length();

// Which standard streams lead to a file that must not receive a byte: the
// source (the open one, or where the open was refused, the file at
// source_name; ">> SOURCE"), and once create_destination has made it, the
// file being written, which a stream can lead to only where an existing
// output is written in place ("2>> OUTPUT"). An older output that a new
// file replaces by rename may take what the user sends there. Compared by
// device and inode.
struct StreamsOnFiles {
    bool output = false;
    bool error = false;
};
StreamsOnFiles standard_streams_on_files(const std::string& source_name);

// The open files, for the block copy.
int source_descriptor();
int destination_descriptor();

} // namespace wave
