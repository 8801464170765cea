/*
 * Compares the shared header with a file length and rewrites its fields for a repair. The setters
 * change one field each and leave the derived ones stale, so rebuild_sizes has to run after them.
 * Given 1 or 2 channels and a total from 44 to longest_describable_file, the result passes
 * header_inconsistent_with.
 */
#include "header_check.h"

#include "file_size.h"
#include "wave_header.h"

namespace wave {

bool check_header(const std::string& name)
{
    return header_inconsistent_with(file_size_of(name));
}

bool too_long_for_header(int64_t length)
{
    return length > longest_describable_file;
}

// The gap test catches lengths under 44, where the 32-bit casts wrap: length 40 expects a
// data_size of 4294967292, which a header could hold, but the gap is then 4294967296, not 0.
bool header_inconsistent_with(int64_t length)
{
    // Below 4 GiB a length and its 32-bit field compare as the same number;
    // a longer file fits no header at all.
    return too_long_for_header(length) ||
           header.riff_size != static_cast<uint32_t>(length - 8) ||
           header.data_size != static_cast<uint32_t>(length - 44) ||
           (header.channels != 1 && header.channels != 2) ||
           header.byte_rate != frame_byte_rate() ||
           data_size_gap(length) != 0;
}

int64_t data_size_gap(int64_t length)
{
    int64_t d = (length - int64_t{header_length}) - int64_t{header.data_size};
    return d < 0 ? -d : d;
}

// For 16-bit stereo at 44100 and a total of 1044, this gives byte_rate 176400, block_align 4,
// riff_size 1036 and data_size 1000.
void rebuild_sizes(int64_t total)
{
    header.fmt_size = 16;
    header.byte_rate = frame_byte_rate();
    header.block_align = static_cast<uint16_t>(bytes_per_sample() * header.channels);
    header.riff_size = static_cast<uint32_t>(total - 8);
    header.data_size = static_cast<uint32_t>(total - int64_t{header_length});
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
