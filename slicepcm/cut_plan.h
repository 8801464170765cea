// What the command line selects and which bytes of the source the output
// holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace slicepcm {

enum CutMode {
    cut_tail,  // /B and no option: the data without its last cut_bytes
    cut_head,  // /F: the data without its first cut_bytes
    keep_head, // /M: only the first cut_bytes of the data
    keep_tail, // /U: only the last cut_bytes of the data
};

// A first parameter beginning with "/" or "-" is an option, whatever
// follows (so a source name beginning with either is taken as one too).
bool is_option(std::string_view word);

// The mode of an option by its second byte in either case; bytes after it
// are ignored. No letter, or another letter, selects nothing.
std::optional<CutMode> mode_of_option(std::string_view option);

// The time parameter as a count of hundredths of a second: parsed like every
// number of the suite (anything malformed is 0), a negative value taken as 0.
int32_t cut_time_of(std::string_view text);

// True when cut_bytes of data can be taken from or left in a source of
// source_size bytes, its true length (up to 4 GiB - 1 for a source that
// passed the header check): cut_bytes + 44 may equal the size but not exceed
// it. A negative count (from a byte_rate of 2^31 or more) never fits. The
// sum is formed in 64 bits so that a count near 2^31 cannot wrap past the
// test.
bool cut_fits(int32_t cut_bytes, int64_t source_size);

// The byte range of the source that follows the output's header: offset
// from the source's first byte, and count, both lengths in 64 bits. Only
// meaningful for a count that cut_fits.
struct ByteRange {
    int64_t offset;
    int64_t count;
};
ByteRange byte_range(CutMode mode, int32_t cut_bytes, int64_t source_size);

} // namespace slicepcm
