// What a terminal or console screen shows for the bytes a program wrote
// through wine, a pseudo console included.
#pragma once

#include <string>

// The screen's text, its cursor always at the end: control sequences dropped
// but for a cursor moved right (a run of blanks) or left (what stood there
// taken back, the kana, the ideographs and the full-width forms two columns
// each), a backspace taking back one column, no CR.
std::string screen_text(const std::string& bytes);
