// Judging the header against itself and its file's length, and the field
// edits of a repair.
//
// Lengths are unsigned 32-bit in the header and true lengths in the file
// system; the other 32-bit arithmetic wraps in two's complement, and
// products keep their low 32 bits.
#pragma once

#include <cstdint>
#include <string>

namespace wave {

// The longest file a canonical header can describe: its lengths are 32-bit,
// so a file of 4 GiB or more is beyond any header.
constexpr int64_t longest_describable_file = 0xFFFFFFFF;

// True when the length does not fit the header's 32-bit lengths.
bool too_long_for_header(int64_t length);

// True when header is inconsistent with itself or with the length of the
// named file (0 when the file cannot be opened). The conditions, in order:
// the length fits 32 bits; riff_size = length - 8; data_size = length - 44;
// channels 1 or 2; byte_rate = (channels * sample_rate) * (bits_per_sample
// div 8); data_size_gap(length) = 0. Nothing else is judged.
bool check_header(const std::string& name);

// The same judgement against a length already known.
bool header_inconsistent_with(int64_t length);

// |(length - 44) - data_size|, with data_size read as the length it is.
int64_t data_size_gap(int64_t length);

// Makes fmt_size, byte_rate, block_align, riff_size and data_size fit a file
// of total bytes with the header's rate, width and channels. The sizes keep
// the low 32 bits of what they are computed to be.
void rebuild_sizes(int64_t total);

void set_sample_rate(int32_t rate);
void set_bits_per_sample(uint8_t bits);
// 2 channels when stereo, else 1.
void set_stereo(bool stereo);

} // namespace wave
