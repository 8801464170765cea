// Compiled with -fexec-charset=CP932: the literals below become Shift_JIS.
#include "texts.h"

namespace slicepcm::texts {

const std::string_view usage[9] = {
    "ＷＡＶＥファイルカッター",
    "                Ver.1.01  programed by.T.KAZE",
    "",
    "    Usage: SLICEPCM (Option) (対象ファイル) (出力ファイル名) (編集時間(ms))",
    "",
    "            Option : /B … 末尾切り落とし(Def)",
    "                     /F … 先頭切り落とし",
    "                     /M … 先頭取り出し",
    "                     /U … 末尾取り出し",
};

const std::string_view wrong_option = "パラメータの指定が違います.";

const std::string_view no_file = "ファイルがありません.";
const std::string_view not_wave = "WAVEフォーマットではありません.";
const std::string_view bad_format = "フォーマットが不正です.";
const std::string_view time_too_long = "指定時間が再生時間を越えています.";
const std::string_view copy_failed = "内部エラー!!作者まで緊急報告を!!";

} // namespace slicepcm::texts
