// SLICEPCM's console texts, as Shift_JIS bytes.
#pragma once

#include <string_view>

namespace slicepcm::texts {

extern const std::string_view usage[9];
extern const std::string_view wrong_option;  // "パラメータの指定が違います."
// The messages of report_error, by code 1 to 5.
extern const std::string_view no_file;       // 1 "ファイルがありません."
extern const std::string_view not_wave;      // 2 "WAVEフォーマットではありません."
extern const std::string_view bad_format;    // 3 "フォーマットが不正です."
extern const std::string_view time_too_long; // 4 "指定時間が再生時間を越えています."
extern const std::string_view copy_failed;   // 5 "内部エラー!!作者まで緊急報告を!!"

} // namespace slicepcm::texts
