// Compiled with -fexec-charset=CP932: the literals below become Shift_JIS.
#include "texts.h"

namespace playspan::texts {

const std::string_view minutes_wide = " 分 ";
const std::string_view minutes_narrow = " 分  ";
const std::string_view seconds = " 秒 ";
const std::string_view files = " ファイル";
const std::string_view total_time = "総時間 ";

const std::string_view usage[6] = {
    "ＷＡＶＥファイル時間表示ツール",
    "                       Ver.1.02  programed by.T.KAZE",
    "",
    "      Usage: PLAYSPAN (/CD)",
    "",
    "             Option : /CD … 44.1KHz／16bit／Stereoデータのみ表示",
};

} // namespace playspan::texts
