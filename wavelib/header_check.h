// Judging the header against itself and its file's length, and the field
// edits of a repair.
//
// All 32-bit arithmetic wraps in two's complement; products keep their low
// 32 bits.
#pragma once

#include <cstdint>
#include <string>

namespace wave {

// True when header is inconsistent with itself or with the length of the
// named file (0 when the file cannot be opened). The conditions, in order:
// riff_size = length - 8; data_size = length - 44; channels 1 or 2;
// byte_rate = (channels * sample_rate) * (bits_per_sample div 8);
// data_size_gap(length) = 0. Nothing else is judged.
bool check_header(const std::string& name);

// The same judgement against a length already known.
bool header_inconsistent_with(int32_t length);

// |(length - 44) - data_size|, in 32-bit two's complement.
int32_t data_size_gap(int32_t length);

// Makes fmt_size, byte_rate, block_align, riff_size and data_size fit a file
// of total bytes with the header's rate, width and channels.
void rebuild_sizes(int32_t total);

void set_sample_rate(int32_t rate);
void set_bits_per_sample(uint8_t bits);
// 2 channels when stereo, else 1.
void set_stereo(bool stereo);

} // namespace wave
