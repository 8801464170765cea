// Each text once, readable; the build compiles its Shift_JIS and UTF-8 forms
// (see program_text.h).
#include "texts.h"

namespace playspan::texts {

const wave::ProgramText minutes_before_two_digits = WAVE_TEXT(" 分 ");
const wave::ProgramText minutes_before_one_digit = WAVE_TEXT(" 分  ");
const wave::ProgramText seconds = WAVE_TEXT(" 秒 ");
const wave::ProgramText files = WAVE_TEXT(" ファイル");
const wave::ProgramText total_time = WAVE_TEXT("総時間 ");

const wave::ProgramText usage[6] = {
    WAVE_TEXT("ＷＡＶＥファイル時間表示ツール"),
    WAVE_TEXT("                       Ver.1.02  programed by.T.KAZE"),
    WAVE_TEXT(""),
    WAVE_TEXT("      Usage: PLAYSPAN (/CD)"),
    WAVE_TEXT(""),
    WAVE_TEXT("             Option : /CD … 44.1KHz／16bit／Stereoデータのみ表示"),
};

} // namespace playspan::texts
