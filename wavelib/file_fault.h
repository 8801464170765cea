// Why a file stopped a program: the reason of the line on standard error
// that follows a fatal message, in the suite's own texts. Each function gives
// the reason alone; fatal_error puts the name in front of it.
#pragma once

#include <cstdint>
#include <string>

#include "wave_header.h"

namespace wave {

// The source that open_source or open_listed_source refused last: the
// system's reason, no write permission, a directory or another kind of file.
std::string open_fault();

// The output that create_destination, check_destination or
// commit_destination refused last, likewise, or for what replacing it would
// do.
std::string create_fault();

// The line that follows a failed copy_block (block_copy.h): the output with
// the system's reason where a write failed (a full disk, a file-size
// limit), the source with the system's reason where a read failed, the
// output alone where the source ended early.
struct CopyFaultLine {
    std::string name;
    std::string reason;
};
CopyFaultLine copy_fault_line(const std::string& source_name, const std::string& output_name);

// A source whose header read_header refused, from header as read and the
// file's length: shorter than 44 bytes, or not the canonical layout, naming
// what stands where the layout expects "RIFF", "WAVE", "fmt " of 16 bytes and
// "data".
std::string header_fault(const std::string& name);
std::string layout_fault(const WaveHeader& h, int64_t length);

} // namespace wave
