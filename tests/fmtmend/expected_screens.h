// FMTMEND's usage screen as the tests expect it (in Shift_JIS unless asked for
// UTF-8), derived here from the readable text and shared by its end-to-end
// test files.
#pragma once

#include <string>

#include "sjis.h"

inline std::string fmtmend_usage_screen(Encoding encoding = sjis)
{
    return lines_in(encoding, {
        "ＷＡＶＥファイルヘッダチェッカー",
        "                       Ver.1.01  programed by.T.KAZE",
        "",
        "      Usage: FMTMEND  (対象WAVEファイル)",
    });
}
