#include "header_check.h"

#include "file_size.h"
#include "wave_header.h"
#include "wrap_arith.h"

namespace wave {

bool check_header(const std::string& name)
{
    return header_inconsistent_with(low_32_bits(file_size_of(name)));
}

bool header_inconsistent_with(int32_t length)
{
    return header.riff_size != wrap_sub(length, 8) ||
           header.data_size != wrap_sub(length, 44) ||
           (header.channels != 1 && header.channels != 2) ||
           header.byte_rate != frame_byte_rate() ||
           data_size_gap(length) != 0;
}

int32_t data_size_gap(int32_t length)
{
    int32_t d = wrap_sub(wrap_sub(length, 44), header.data_size);
    return d < 0 ? wrap_neg(d) : d;
}

void rebuild_sizes(int32_t total)
{
    header.fmt_size = 16;
    header.byte_rate = frame_byte_rate();
    header.block_align = static_cast<uint16_t>(bytes_per_sample() * header.channels);
    header.riff_size = wrap_sub(total, 8);
    header.data_size = wrap_sub(total, 44);
}

void set_sample_rate(int32_t rate)
{
    header.sample_rate = rate;
}

void set_bits_per_sample(uint8_t bits)
{
    header.bits_per_sample = bits;
}

void set_stereo(bool stereo)
{
    header.channels = stereo ? 2 : 1;
}

} // namespace wave
