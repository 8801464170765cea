// FMTMEND's usage screen as the tests expect it, derived here from the
// readable text and shared by its end-to-end test files.
#pragma once

#include <string>

#include "sjis.h"

inline std::string fmtmend_usage_screen()
{
    return sjis_lines({
        "ＷＡＶＥファイルヘッダチェッカー",
        "                       Ver.1.01  programed by.T.KAZE",
        "",
        "      Usage: FMTMEND  (対象WAVEファイル)",
    });
}
