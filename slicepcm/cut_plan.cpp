#include "cut_plan.h"

#include "text.h"
#include "wave_header.h"
#include "wrap_arith.h"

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

bool cut_fits(int32_t cut_bytes, int32_t source_size)
{
    return cut_bytes >= 0 && int64_t{cut_bytes} + int64_t{wave::header_length} <= int64_t{source_size};
}

ByteRange byte_range(CutMode mode, int32_t cut_bytes, int32_t source_size)
{
    const auto header_bytes = static_cast<int32_t>(wave::header_length);
    const int32_t rest = wave::wrap_sub(wave::wrap_sub(source_size, cut_bytes), header_bytes);
    switch (mode) {
    case cut_head:
        return {wave::wrap_add(cut_bytes, header_bytes), rest};
    case keep_head:
        return {header_bytes, cut_bytes};
    case keep_tail:
        return {wave::wrap_sub(source_size, cut_bytes), cut_bytes};
    case cut_tail:
        break;
    }
    return {header_bytes, rest};
}

} // namespace slicepcm
