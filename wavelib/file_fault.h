// Why a file stopped a program: the reason of the line on standard error
// that follows a fatal message, in the suite's own texts. Each function gives
// the reason alone; fatal_error puts the name in front of it.
#pragma once

#include <cstdint>
#include <string>

#include "wave_header.h"

namespace wave {

// A source that open_source refused: the system's reason, no write
// permission, a directory or another kind of file.
std::string open_fault(const std::string& name);

// An output that create_destination refused, likewise.
std::string create_fault(const std::string& name);

// A source whose header read_header refused, from header as read and the
// file's length: shorter than 44 bytes, or not the canonical layout, naming
// what stands where the layout expects "RIFF", "WAVE", "fmt " of 16 bytes and
// "data".
std::string header_fault(const std::string& name);
std::string layout_fault(const WaveHeader& h, int64_t length);

} // namespace wave
