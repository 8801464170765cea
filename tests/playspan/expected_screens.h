// PLAYSPAN's usage screen as the tests expect it, derived here from the
// readable text and shared by its end-to-end test files.
#pragma once

#include <string>

#include "sjis.h"

inline std::string playspan_usage_screen()
{
    return sjis_lines({
        "ＷＡＶＥファイル時間表示ツール",
        "                       Ver.1.02  programed by.T.KAZE",
        "",
        "      Usage: PLAYSPAN (/CD)",
        "",
        "             Option : /CD … 44.1KHz／16bit／Stereoデータのみ表示",
    });
}
