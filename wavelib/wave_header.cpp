/*
 * Turns the 44-byte header block into fields and back, and derives the playing time from them.
 * decode_header and encode_header work only on their arguments and results, while the
 * parameterless functions read the global header, so a decoded record must be stored there first.
 * playing_seconds divides by frame_byte_rate, which in turn uses bytes_per_sample.
 */
#include "wave_header.h"

#include <algorithm>

#include "le_bytes.h"
#include "wrap_arith.h"

namespace wave {

WaveHeader header;

namespace {

Tag get_tag(const uint8_t* p)
{
    return Tag{p[0], p[1], p[2], p[3]};
}

void put_tag(uint8_t* p, const Tag& tag)
{
    std::copy(tag.begin(), tag.end(), p);
}

} // namespace

// Any 44 bytes decode, since neither tags nor ranges are checked here. The offsets must stay equal
// to those in encode_header.
WaveHeader decode_header(const HeaderBytes& bytes)
{
    const uint8_t* b = bytes.data();
    WaveHeader h;
    h.riff_tag = get_tag(b + 0);
    h.riff_size = get_u32(b + 4);
    h.wave_tag = get_tag(b + 8);
    h.fmt_tag = get_tag(b + 12);
    h.fmt_size = get_i32(b + 16);
    h.format_tag = get_u16(b + 20);
    h.channels = get_u16(b + 22);
    h.sample_rate = get_i32(b + 24);
    h.byte_rate = get_i32(b + 28);
    h.block_align = get_u16(b + 32);
    h.bits_per_sample = get_u16(b + 34);
    h.data_tag = get_tag(b + 36);
    h.data_size = get_u32(b + 40);
    return h;
}

HeaderBytes encode_header(const WaveHeader& h)
{
    HeaderBytes bytes{};
    uint8_t* b = bytes.data();
    put_tag(b + 0, h.riff_tag);
    put_u32(b + 4, h.riff_size);
    put_tag(b + 8, h.wave_tag);
    put_tag(b + 12, h.fmt_tag);
    put_i32(b + 16, h.fmt_size);
    put_u16(b + 20, h.format_tag);
    put_u16(b + 22, h.channels);
    put_i32(b + 24, h.sample_rate);
    put_i32(b + 28, h.byte_rate);
    put_u16(b + 32, h.block_align);
    put_u16(b + 34, h.bits_per_sample);
    put_tag(b + 36, h.data_tag);
    put_u32(b + 40, h.data_size);
    return bytes;
}

// The fifth element of text is the literal's terminating zero, which the loop leaves out.
bool tag_is(const Tag& tag, const char (&text)[5])
{
    for (std::size_t i = 0; i < tag.size(); ++i)
        if (tag[i] != static_cast<uint8_t>(text[i]))
            return false;
    return true;
}

int32_t get_sample_rate()
{
    return header.sample_rate;
}

bool is_16_bit()
{
    return header.bits_per_sample == 16;
}

bool is_stereo()
{
    return header.channels == 2;
}

uint16_t bytes_per_sample()
{
    return static_cast<uint16_t>(header.bits_per_sample >> 3);
}

int32_t frame_byte_rate()
{
    // Computed from the fields, not from the stored byte_rate: 2 channels at 44100 with 16 bits
    // give 88200, then 176400.
    int32_t per_frame_rate = wrap_mul(static_cast<int32_t>(header.channels), header.sample_rate);
    return wrap_mul(per_frame_rate, static_cast<int32_t>(bytes_per_sample()));
}

int64_t playing_seconds()
{
    int64_t divisor = frame_byte_rate();
    if (divisor == 0)
        return 0;
    // Widening first keeps a data_size of 2^31 or more positive.
    return int64_t{header.data_size} / divisor;
}

} // namespace wave
