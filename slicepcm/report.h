// The cutter's ways of ending a run with a message; each ends with exit
// code 1.
#pragma once

#include <cstdint>
#include <string_view>

namespace slicepcm {

// The error codes of report_error.
enum ErrorCode : uint8_t {
    error_no_file = 1,       // the source cannot be opened
    error_not_wave = 2,      // its tags are not those of a WAVE file
    error_bad_format = 3,    // its header disagrees with itself or its size
    error_time_too_long = 4, // the byte count does not fit in the source
    error_copy_failed = 5,   // the output did not reach its expected length
};

[[noreturn]] void report_wrong_option();
[[noreturn]] void report_error(ErrorCode code);
// The same, followed by one line on standard error naming the file and the
// reason.
[[noreturn]] void report_error(ErrorCode code, std::string_view name, std::string_view reason);

} // namespace slicepcm
