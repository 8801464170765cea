// FMTMEND's console texts, as Shift_JIS bytes, in the order the program
// writes them.
#pragma once

#include <string_view>

namespace fmtmend::texts {

extern const std::string_view usage[4];
extern const std::string_view file_is_sound;        // "このファイルは正常です."
extern const std::string_view file_is_corrupt;      // "このファイルは不正です."
extern const std::string_view update_question;      // "更新しますか？ (y/else): "
extern const std::string_view rate_question_start;  // "周波数は？(現在"
extern const std::string_view rate_question_end;    // "Hz) : "
extern const std::string_view change_to_8_bit;      // "8bitに変更しますか？(現在16bit) : (Y/else)"
extern const std::string_view change_to_16_bit;     // "16bitに変更しますか？(現在8bit) : (Y/else)"
extern const std::string_view change_to_mono;       // "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)"
extern const std::string_view change_to_stereo;     // "ステレオデータに変更しますか？(現在モノラル) : (Y/else)"

// Reasons of the line on standard error after "エラーが発生しました.".
extern const std::string_view source_too_long;      // "4GiB以上あり, 長さをヘッダに書けません"
extern const std::string_view copy_incomplete;      // "コピーが完了しませんでした"

} // namespace fmtmend::texts
