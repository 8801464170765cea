// The name and the data length of the repaired copy.
#pragma once

#include <cstdint>
#include <string>

namespace fmtmend {

// The source name with its last byte replaced by "_", the same length; a
// name ending in a double-byte character has only its trail byte replaced.
std::string output_name_for(const std::string& source_name);

// The number of sample bytes the copy carries, read from offset 44 of a
// source of source_size bytes: the data_size that header declares, when the
// file holds that much behind its header; otherwise every byte it does hold.
// Negative only for a size that does not fit 32 bits.
int32_t data_bytes_to_copy(int32_t source_size);

} // namespace fmtmend
