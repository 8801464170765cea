// The time-to-bytes conversion and the output's header sizes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace slicepcm {

// time * byte_rate / 100 (hundredths of a second, whatever the usage screen
// says), worked out in the 48-bit format, whose rounding the manual page
// promises for byte rates that are not multiples of 25: byte_rate / 100.0 and
// the product in that format, written as width-17 scientific text, cut to
// its integer part and parsed again. The count is the integer part of the
// product rounded to 11 significant digits, or 0 when that is beyond
// 2147483647 or below 1. Reads header.byte_rate; a byte_rate of 2^31 or more
// reads as negative and gives a negative count for any time above 0.
int32_t time_to_bytes(int32_t time);

// The scientific text cut down to its integer part: the characters before
// the "." followed by as many of those after it as the exponent behind the
// first "+" says. A text without "+" (a negative exponent) comes back
// unchanged.
std::string integer_part_text(std::string_view text);

// riff_size and data_size each lowered by count; fmt_size is kept.
void shrink_sizes(int32_t count);

// riff_size := count + 36, data_size := count, fmt_size := 16.
void set_kept_sizes(int32_t count);

} // namespace slicepcm
