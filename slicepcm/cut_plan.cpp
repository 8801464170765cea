/*
 * Turns the cutter's option and time words into a mode and a time of at least 0, then a byte count
 * into a range of the source. No state is kept between calls. byte_range checks nothing itself, so
 * cut_fits must accept the count first.
 */
#include "cut_plan.h"

#include "text.h"
#include "wave_header.h"

namespace slicepcm {

bool is_option(std::string_view word)
{
    return !word.empty() && (word[0] == '/' || word[0] == '-');
}

std::optional<CutMode> mode_of_option(std::string_view option)
{
    if (option.size() < 2)
        return std::nullopt;
    switch (wave::upper_case(option.substr(1, 1))[0]) {
    case 'B':
        return cut_tail;
    case 'F':
        return cut_head;
    case 'M':
        return keep_head;
    case 'U':
        return keep_tail;
    default:
        return std::nullopt;
    }
}

int32_t cut_time_of(std::string_view text)
{
    int32_t time = wave::parse_long(text);
    return time < 0 ? 0 : time;
}

bool cut_fits(int32_t cut_bytes, int64_t source_size)
{
    return cut_bytes >= 0 && int64_t{cut_bytes} + int64_t{wave::header_length} <= source_size;
}

ByteRange byte_range(CutMode mode, int32_t cut_bytes, int64_t source_size)
{
    const int64_t header_bytes = wave::header_length;
    const int64_t cut = cut_bytes;
    // With a 44-byte header, a source of 1044 bytes and a cut of 200 leave a rest of 800: cut_head
    // gives {244, 800}, keep_tail {844, 200}.
    const int64_t rest = source_size - cut - header_bytes;
    switch (mode) {
    case cut_head:
        return {cut + header_bytes, rest};
    case keep_head:
        return {header_bytes, cut};
    case keep_tail:
        return {source_size - cut, cut};
    case cut_tail:
        break;
    }
    return {header_bytes, rest};
}

} // namespace slicepcm
