// PLAYSPAN's usage screen as the tests expect it (in Shift_JIS unless asked for
// UTF-8), derived here from the readable text and shared by its end-to-end
// test files.
#pragma once

#include <string>

#include "sjis.h"

inline std::string playspan_usage_screen(Encoding encoding = sjis)
{
    return lines_in(encoding, {
        "ＷＡＶＥファイル時間表示ツール",
        "                       Ver.1.02  programed by.T.KAZE",
        "",
        "      Usage: PLAYSPAN (/CD)",
        "",
        "             Option : /CD … 44.1KHz／16bit／Stereoデータのみ表示",
    });
}
