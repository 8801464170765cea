// SLICEPCM's usage screen as the tests expect it (in Shift_JIS unless asked for
// UTF-8), derived here from the readable text and shared by its end-to-end
// test files.
#pragma once

#include <string>

#include "sjis.h"

inline std::string slicepcm_usage_screen(Encoding encoding = sjis)
{
    return lines_in(encoding, {
        "ＷＡＶＥファイルカッター",
        "                Ver.1.01  programed by.T.KAZE",
        "",
        "    Usage: SLICEPCM (Option) (対象ファイル) (出力ファイル名) (編集時間(ms))",
        "",
        "            Option : /B … 末尾切り落とし(Def)",
        "                     /F … 先頭切り落とし",
        "                     /M … 先頭取り出し",
        "                     /U … 末尾取り出し",
    });
}
