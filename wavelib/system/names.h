// File names as the programs show them and derive others from them.
//
// On POSIX a name is the bytes the system holds, shown as they are. On
// Windows a name is held as UTF-8 inside the library (the system's UTF-16,
// converted at its calls) and shown in code page 932, the programs' own
// encoding: a name that code page 932 cannot hold whole is shown with its
// last component as its 8.3 short name where the file has one that code
// page 932 holds, else with "?" for each character that has no form there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wave::system {

// The name in the encoding of the programs' texts.
std::string shown_name(std::string_view name);

// The bytes of the name's last character: 1 on POSIX, where a name is bytes;
// on Windows the whole UTF-8 sequence of the last character. 0 for "".
std::size_t last_character_length(const std::string& name);

} // namespace wave::system
