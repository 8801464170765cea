// The name and the data length of the repaired copy.
#pragma once

#include <cstdint>
#include <string>

namespace fmtmend {

// The source name with its last byte replaced by "_", the same length; a
// name ending in a double-byte character has only its trail byte replaced.
std::string output_name_for(const std::string& source_name);

// True when no header can describe the source (4 GiB or more), so that no
// repair of it can be written.
bool source_too_long(int64_t source_size);

// The number of sample bytes the copy carries, read from offset 44 of a
// source of source_size bytes: the data_size that header declares, when the
// file holds that much behind its header; otherwise, and for a data_size of
// 0 in front of data whose riff_size does not describe the file either (a
// recording that was never finalised), every byte it does hold. A data_size
// of 0 behind a riff_size of source_size - 8 is an empty recording, finalised
// with other chunks after it: nothing is copied. Negative only for a file
// shorter than its header.
int64_t data_bytes_to_copy(int64_t source_size);

} // namespace fmtmend
