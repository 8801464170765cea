// The lines of the listing: one per file, then the count and the total.
#pragma once

#include <cstdint>
#include <string>

namespace playspan {

// Counts the file, adds its playing time to the total, and writes its line:
// the name padded to 13 bytes, " : ", the time, the rate, the width and the
// channel mode.
void print_file_line(const std::string& name);

// Writes the count line and the total line, or the usage screen when no file
// was listed.
void print_totals();

} // namespace playspan
