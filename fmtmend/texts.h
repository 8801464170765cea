// FMTMEND's console texts, in the order the program writes them.
#pragma once

#include "program_text.h"

namespace fmtmend::texts {

extern const wave::ProgramText usage[4];
extern const wave::ProgramText file_is_sound;        // "このファイルは正常です."
extern const wave::ProgramText file_is_corrupt;      // "このファイルは不正です."
extern const wave::ProgramText update_question;      // "更新しますか？ (y/else): "
extern const wave::ProgramText rate_question_start;  // "周波数は？(現在"
extern const wave::ProgramText rate_question_end;    // "Hz) : "
extern const wave::ProgramText change_to_8_bit;      // "8bitに変更しますか？(現在16bit) : (Y/else)"
extern const wave::ProgramText change_to_16_bit;     // "16bitに変更しますか？(現在8bit) : (Y/else)"
extern const wave::ProgramText change_to_mono;       // "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)"
extern const wave::ProgramText change_to_stereo;     // "ステレオデータに変更しますか？(現在モノラル) : (Y/else)"

// Reasons of the line on standard error after "エラーが発生しました.".
extern const wave::ProgramText source_too_long;      // "4GiB以上あり, 長さをヘッダに書けません"

} // namespace fmtmend::texts
