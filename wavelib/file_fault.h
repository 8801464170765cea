// Why a file stopped a program: the reason of the line on standard error
// that follows a fatal message, in the suite's own texts. Each function gives
// the reason alone; fatal_error puts the name in front of it.
#pragma once

#include <cstdint>
#include <string>

#include "block_copy.h"
#include "header_file.h"
#include "wave_header.h"

namespace wave {

// Why open_source or open_listed_source refused the source: the system's
// reason, no write permission, a directory or another kind of file.
std::string open_fault(const FileRefusal& refusal);

// Why check_destination, create_destination or commit_destination refused
// the output, likewise, or for what replacing it would do, each step's own.
std::string check_fault(const FileRefusal& refusal);
std::string create_fault(const FileRefusal& refusal);
std::string commit_fault(const FileRefusal& refusal);

// The line that follows a failed copy_block (block_copy.h): the output with
// the system's reason where a write failed (a full disk, a file-size
// limit), the source with the system's reason where a read failed, the
// output alone where the source ended early.
struct CopyFaultLine {
    std::string name;
    std::string reason;
};
CopyFaultLine copy_fault_line(const CopyFault& fault, const std::string& source_name, const std::string& output_name);

// A source whose header read_header refused, from header as read and the
// file's length: shorter than 44 bytes, or not the canonical layout, naming
// what stands where the layout expects "RIFF", "WAVE", "fmt " of 16 bytes and
// "data".
std::string header_fault(const std::string& name);
std::string layout_fault(const WaveHeader& h, int64_t length);

} // namespace wave
