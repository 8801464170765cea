// FMTMEND's screens and questions. Each question writes its text, reads its
// answer from the keyboard and edits the header as answered.
#pragma once

namespace fmtmend {

void report_sound_file();

// "このファイルは不正です.", an empty line and the update question; one key,
// not echoed, then a line end. True for y or Y; every other key, a key without
// a character included, is a no.
bool ask_update();

// The current rate and a typed line: an empty line keeps the rate, any other
// is stored as parse_long reads it (0 when it does not parse).
void ask_sample_rate();

// 16 bits may become 8; every other width may become 16.
void ask_sample_width();

// Stereo may become mono; every other channel count may become stereo.
void ask_channels();

// One key, not echoed: y or Y, or a key without a character whose code is 13.
bool ask_yes_no();

} // namespace fmtmend
