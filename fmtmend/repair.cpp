#include "repair.h"

#include "header_check.h"
#include "header_file.h"
#include "wave_header.h"

namespace fmtmend {

// The last byte gives way to "_", in the name as the system holds names
// (system/names.h: on Windows its code page 932 form, converted back).
std::string output_name_for(const std::string& source_name)
{
    return wave::with_last_byte_replaced(source_name, '_');
}

bool source_too_long(int64_t source_size)
{
    return wave::too_long_for_header(source_size);
}

int64_t data_bytes_to_copy(int64_t source_size)
{
    const int64_t present = source_size - int64_t{wave::header_length};
    const int64_t declared = wave::header.data_size;
    // A recorder writes sizes of 0 first and fills them in when it closes
    // the file: 0 in front of data, behind a RIFF size that does not
    // describe the file either, means the length was never written, not that
    // there is no audio. Where the RIFF size does describe the whole file,
    // the file was finalised with an empty data chunk, and what follows it is
    // another chunk (a LIST, say), not audio.
    if (declared == 0)
        return wave::header.riff_size == static_cast<uint32_t>(source_size - 8) ? 0 : present;
    // Bytes behind the declared data are left out: present minus the gap is
    // data_size itself.
    if (declared <= present)
        return present - wave::data_size_gap(source_size);
    // The file holds less than it declares (FFFFFFFFh among them, which a
    // recorder writes for "unknown"). Taking the gap off here would drop as
    // many of the bytes present as are missing, or go below zero; every byte
    // present is kept instead, and the header is made to declare exactly that.
    return present;
}

} // namespace fmtmend
