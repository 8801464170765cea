// PLAYSPAN's console texts, as Shift_JIS bytes.
#pragma once

#include <string_view>

namespace playspan::texts {

extern const std::string_view minutes_wide;    // " 分 "
extern const std::string_view minutes_narrow;  // " 分  "
extern const std::string_view seconds;         // " 秒 "
extern const std::string_view files;           // " ファイル"
extern const std::string_view total_time;      // "総時間 "
extern const std::string_view usage[6];

} // namespace playspan::texts
