#include "repair.h"

#include "header_check.h"
#include "wave_header.h"
#include "wrap_arith.h"

namespace fmtmend {

std::string output_name_for(const std::string& source_name)
{
    std::string output = source_name;
    if (!output.empty())
        output.back() = '_';
    return output;
}

int32_t data_bytes_to_copy(int32_t source_size)
{
    int32_t present = wave::wrap_sub(source_size, static_cast<int32_t>(wave::header_length));
    // Bytes behind the declared data are left out: present minus the gap is
    // data_size itself.
    if (wave::header.data_size >= 0 && wave::header.data_size <= present)
        return wave::wrap_sub(present, wave::data_size_gap(source_size));
    // The file holds less than it declares (a data_size of 80000000h or more
    // declares more than any file here can hold). Taking the gap off here
    // would drop as many of the bytes present as are missing, or go below
    // zero; every byte present is kept instead, and the header is made to
    // declare exactly that.
    return present;
}

} // namespace fmtmend
