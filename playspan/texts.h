// PLAYSPAN's console texts.
#pragma once

#include "program_text.h"

namespace playspan::texts {

// The text between the minutes and the seconds: a seconds figure of one
// digit takes one more blank in front, so that the seconds fill two columns.
extern const wave::ProgramText minutes_before_two_digits; // " 分 "
extern const wave::ProgramText minutes_before_one_digit;  // " 分  "
extern const wave::ProgramText seconds;                   // " 秒 "
extern const wave::ProgramText files;                     // " ファイル"
extern const wave::ProgramText total_time;                // "総時間 "
extern const wave::ProgramText usage[6];

} // namespace playspan::texts
