// The canonical 44-byte WAVE header and the values derived from it.
//
//   offset  width  field            arithmetic
//    0      4      riff_tag         "RIFF"
//    4      32     riff_size        unsigned: file length - 8
//    8      4      wave_tag         "WAVE"
//   12      4      fmt_tag          "fmt " (ends in a blank)
//   16      32     fmt_size         signed: 16 in the canonical form
//   20      16     format_tag       unsigned: 1 = PCM, carried along untouched
//   22      16     channels         unsigned: 1 mono, 2 stereo
//   24      32     sample_rate      signed: frames per second
//   28      32     byte_rate        signed: rate * channels * (bits div 8)
//   32      16     block_align      unsigned: (bits div 8) * channels
//   34      16     bits_per_sample  unsigned: 8 or 16
//   36      4      data_tag         "data"
//   40      32     data_size        unsigned: length of the sample data
//   44      ...    sample data, copied as bytes, never interpreted
//
// All numbers are little-endian. The two sizes are lengths, unsigned, so a
// header describes files of up to 4 GiB - 1; the other 32-bit fields are
// signed, since the arithmetic that the listing's times, the check and the
// cut's byte count are defined by is signed: a value of 2^31 or more reads as
// negative there. The record is read and written as one 44-byte block; decode_header and encode_header are the one place that turns
// those bytes into fields and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wave {

constexpr std::size_t header_length = 44;

using Tag = std::array<uint8_t, 4>;
using HeaderBytes = std::array<uint8_t, header_length>;

struct WaveHeader {
    Tag riff_tag{};
    uint32_t riff_size = 0;
    Tag wave_tag{};
    Tag fmt_tag{};
    int32_t fmt_size = 0;
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    int32_t sample_rate = 0;
    int32_t byte_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    Tag data_tag{};
    uint32_t data_size = 0;
};

WaveHeader decode_header(const HeaderBytes& bytes);
HeaderBytes encode_header(const WaveHeader& h);

// True when the 4 bytes of the tag equal the 4 characters of text.
bool tag_is(const Tag& tag, const char (&text)[5]);

// The header last read, as edited since; one for the whole program.
extern WaveHeader header;

int32_t get_sample_rate();
bool is_16_bit();
bool is_stereo();

// Bytes per sample, an unsigned shift of bits_per_sample by 3 (12 bits count
// as 1 byte, 4 bits as 0).
uint16_t bytes_per_sample();

// (channels * sample_rate) * bytes_per_sample, each product modulo 2^32.
int32_t frame_byte_rate();

// data_size, a length of up to 4 GiB - 1, divided by frame_byte_rate taken as
// signed, truncated toward zero: a negative sample rate gives a negative
// time. A divisor of 0 (no channels, no rate, fewer than 8 bits, or a
// product that wraps to 0) gives 0 seconds.
int64_t playing_seconds();

} // namespace wave
