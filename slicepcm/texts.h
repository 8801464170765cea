// SLICEPCM's console texts.
#pragma once

#include "program_text.h"

namespace slicepcm::texts {

extern const wave::ProgramText usage[9];
extern const wave::ProgramText wrong_option;  // "パラメータの指定が違います."
// The messages of report_error, by code 1 to 5.
extern const wave::ProgramText no_file;       // 1 "ファイルがありません."
extern const wave::ProgramText not_wave;      // 2 "WAVEフォーマットではありません."
extern const wave::ProgramText bad_format;    // 3 "フォーマットが不正です."
extern const wave::ProgramText time_too_long; // 4 "指定時間が再生時間を越えています."
extern const wave::ProgramText copy_failed;   // 5 "内部エラー!!作者まで緊急報告を!!"

} // namespace slicepcm::texts
