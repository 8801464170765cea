// Each text once, readable; the build compiles its Shift_JIS and UTF-8 forms
// (see program_text.h).
#include "texts.h"

namespace slicepcm::texts {

// The options listed are the letters mode_of_option accepts, with cut_tail as the default; the
// extent counts the blank entries too.
const wave::ProgramText usage[9] = {
    WAVE_TEXT("ＷＡＶＥファイルカッター"),
    WAVE_TEXT("                Ver.1.01  programed by.T.KAZE"),
    WAVE_TEXT(""),
    WAVE_TEXT("    Usage: SLICEPCM (Option) (対象ファイル) (出力ファイル名) (編集時間(ms))"),
    WAVE_TEXT(""),
    WAVE_TEXT("            Option : /B … 末尾切り落とし(Def)"),
    WAVE_TEXT("                     /F … 先頭切り落とし"),
    WAVE_TEXT("                     /M … 先頭取り出し"),
    WAVE_TEXT("                     /U … 末尾取り出し"),
};

// Written when mode_of_option selects nothing, as for "/X" or a bare "/".
const wave::ProgramText wrong_option = WAVE_TEXT("パラメータの指定が違います.");

// message_of picks among these five, one for each ErrorCode.
const wave::ProgramText no_file = WAVE_TEXT("ファイルがありません.");
const wave::ProgramText not_wave = WAVE_TEXT("WAVEフォーマットではありません.");
const wave::ProgramText bad_format = WAVE_TEXT("フォーマットが不正です.");
// Also the answer to a negative byte count, which cut_fits refuses.
const wave::ProgramText time_too_long = WAVE_TEXT("指定時間が再生時間を越えています.");
const wave::ProgramText copy_failed = WAVE_TEXT("内部エラー!!作者まで緊急報告を!!");

} // namespace slicepcm::texts
