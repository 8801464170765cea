// The character tables of a UTF-8 terminal, generated at build time by
// cmake/unicode_tables.py from python3's Unicode data, so that nothing
// converts or measures through the C library's locale at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wave::unicode_tables {

struct CodeRange {
    uint32_t first, last;
};

// Sorted, not overlapping: the characters a terminal shows two columns wide,
// and those it shows in no column of their own.
extern const CodeRange wide_ranges[];
extern const std::size_t wide_ranges_count;
extern const CodeRange zero_width_ranges[];
extern const std::size_t zero_width_ranges_count;

// Code page 932's double-byte characters: cp932_row_of_lead[lead] is 0 for a
// lead byte without characters, else 1 + the row in cp932_rows, whose 188
// entries follow the trail bytes 40h-7Eh, 80h-FCh; 0 where a pair has none.
extern const uint8_t cp932_row_of_lead[256];
extern const uint16_t cp932_rows[][188];

} // namespace wave::unicode_tables
