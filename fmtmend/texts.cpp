// Each text once, readable; the build compiles its Shift_JIS and UTF-8 forms
// (see program_text.h).
#include "texts.h"

namespace fmtmend::texts {

// Main passes these lines to print_usage when no parameter is given; the bound of 4 is repeated in
// texts.h, so adding or removing a line changes both.
const wave::ProgramText usage[4] = {
    WAVE_TEXT("ＷＡＶＥファイルヘッダチェッカー"),
    WAVE_TEXT("                       Ver.1.01  programed by.T.KAZE"),
    WAVE_TEXT(""),
    WAVE_TEXT("      Usage: FMTMEND  (対象WAVEファイル)"),
};

const wave::ProgramText file_is_sound = WAVE_TEXT("このファイルは正常です.");
const wave::ProgramText file_is_corrupt = WAVE_TEXT("このファイルは不正です.");
const wave::ProgramText update_question = WAVE_TEXT("更新しますか？ (y/else): ");
// The current rate goes between this text and rate_question_end, so neither stands alone.
const wave::ProgramText rate_question_start = WAVE_TEXT("周波数は？(現在");
const wave::ProgramText rate_question_end = WAVE_TEXT("Hz) : ");
const wave::ProgramText change_to_8_bit = WAVE_TEXT("8bitに変更しますか？(現在16bit) : (Y/else)");
// Serves every width other than 16, not just 8.
const wave::ProgramText change_to_16_bit = WAVE_TEXT("16bitに変更しますか？(現在8bit) : (Y/else)");
const wave::ProgramText change_to_mono = WAVE_TEXT("モノラルデータに変更しますか？(現在ステレオ) : (Y/else)");
const wave::ProgramText change_to_stereo = WAVE_TEXT("ステレオデータに変更しますか？(現在モノラル) : (Y/else)");

// Needs its texts:: qualifier in main, where the plain name is the check in repair.h.
const wave::ProgramText source_too_long = WAVE_TEXT("4GiB以上あり, 長さをヘッダに書けません");

} // namespace fmtmend::texts
