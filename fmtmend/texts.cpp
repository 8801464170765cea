// Compiled with -fexec-charset=CP932: the literals below become Shift_JIS.
#include "texts.h"

namespace fmtmend::texts {

const std::string_view usage[4] = {
    "ＷＡＶＥファイルヘッダチェッカー",
    "                       Ver.1.01  programed by.T.KAZE",
    "",
    "      Usage: FMTMEND  (対象WAVEファイル)",
};

const std::string_view file_is_sound = "このファイルは正常です.";
const std::string_view file_is_corrupt = "このファイルは不正です.";
const std::string_view update_question = "更新しますか？ (y/else): ";
const std::string_view rate_question_start = "周波数は？(現在";
const std::string_view rate_question_end = "Hz) : ";
const std::string_view change_to_8_bit = "8bitに変更しますか？(現在16bit) : (Y/else)";
const std::string_view change_to_16_bit = "16bitに変更しますか？(現在8bit) : (Y/else)";
const std::string_view change_to_mono = "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)";
const std::string_view change_to_stereo = "ステレオデータに変更しますか？(現在モノラル) : (Y/else)";

const std::string_view source_too_long = "4GiB以上あり, 長さをヘッダに書けません";
const std::string_view copy_incomplete = "コピーが完了しませんでした";

} // namespace fmtmend::texts
