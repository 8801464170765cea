#include "cut_arithmetic.h"

#include "real48.h"
#include "text.h"
#include "wave_header.h"

namespace slicepcm {

namespace {

// A substring by 1-based start and length, forgiving, so that any text of
// scientific_text's, however its "+" and "." fall, gives a result: a start of
// 0 or less counts as 1, a start past the end gives nothing, a negative
// length counts as 0, and a length past the end stops there.
std::string copy_text(std::string_view s, int start, int length)
{
    if (start < 1)
        start = 1;
    if (length < 0)
        length = 0;
    auto from = static_cast<std::size_t>(start - 1);
    if (from >= s.size())
        return {};
    return std::string(s.substr(from, static_cast<std::size_t>(length)));
}

// The 1-based position of the first c in s, 0 when there is none.
int position_of(char c, std::string_view s)
{
    std::size_t at = s.find(c);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

} // namespace

int32_t time_to_bytes(int32_t time)
{
    Real48 per_hundredth = real48_divide(real48_from_int32(wave::header.byte_rate), real48_from_int32(100));
    Real48 bytes = real48_multiply(real48_from_int32(time), per_hundredth);
    return wave::parse_long(integer_part_text(scientific_text(bytes)));
}

std::string integer_part_text(std::string_view text)
{
    int plus = position_of('+', text);
    if (plus == 0)
        return std::string(text);
    auto digits = static_cast<int16_t>(wave::parse_long(copy_text(text, plus + 1, 2)));
    int point = position_of('.', text);
    return copy_text(text, 1, point - 1) + copy_text(text, point + 1, digits);
}

// The sizes are unsigned 32-bit lengths; a count is taken by its 32 bits
// and the arithmetic wraps modulo 2^32.
void shrink_sizes(int32_t count)
{
    wave::header.riff_size -= static_cast<uint32_t>(count);
    wave::header.data_size -= static_cast<uint32_t>(count);
}

void set_kept_sizes(int32_t count)
{
    wave::header.riff_size = static_cast<uint32_t>(count) + 36u;
    wave::header.data_size = static_cast<uint32_t>(count);
    wave::header.fmt_size = 16;
}

} // namespace slicepcm
