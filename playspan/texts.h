// PLAYSPAN's console texts.
#pragma once

#include "program_text.h"

namespace playspan::texts {

extern const wave::ProgramText minutes_wide;    // " 分 "
extern const wave::ProgramText minutes_narrow;  // " 分  "
extern const wave::ProgramText seconds;         // " 秒 "
extern const wave::ProgramText files;           // " ファイル"
extern const wave::ProgramText total_time;      // "総時間 "
extern const wave::ProgramText usage[6];

} // namespace playspan::texts
