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

// The name with its last byte replaced by replacement ("" stays ""). On
// POSIX, where a name is bytes, that byte itself. On Windows the last byte
// of the last component's code page 932 form, converted back ("テスト" gives
// "テスダ", since a trail byte 5Fh always ends a character there); where code
// page 932 cannot hold that component, or the bytes it gives stand for no
// character there, the last character whole gives way ("한글" gives "한_").
std::string with_last_byte_replaced(const std::string& name, char replacement);

} // namespace wave::system
