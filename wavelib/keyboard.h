// The keyboard of the interactive program: single keys, a typed line, and
// the keyboard break (Ctrl-C).
//
// Keys come from standard input (the platform side is system/terminal.h); what is
// echoed goes to the console of console.h. Before every wait the console's
// pending text is pushed out, so a question is on the screen before its
// answer is awaited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/terminal.h"

namespace wave {

// The byte read_key gives for Enter.
constexpr uint8_t key_enter = system::key_enter;

// The most bytes read_line takes; further ones are neither stored nor echoed.
constexpr std::size_t max_line_bytes = 126;

// Installs the keyboard break. From then on a break is acted on at the next
// console write, key or line wait, or the program's end, whichever comes
// first: keys typed ahead are dropped, "^C" and a line end are written, and
// the program ends with exit code 255. Only the interactive program installs
// it; the others keep the system's own Ctrl-C.
void catch_keyboard_break();

// Waits for one key and returns its byte, without echo. A key without a
// character (a cursor or function key) gives 0, and the next call returns its
// code (a PC scan code, see system/terminal.h) at once. Enter gives 13.
uint8_t read_key();

// Reads a line typed with echo and returns it without its line end, as the
// screen shows it. Enter ends it and is echoed as CR LF. The line is read in
// the encoding of the keys (system/encoding.h: UTF-8 from a UTF-8 terminal,
// Shift_JIS from any other and from a pipe or a file), and each character is
// echoed once it is whole. A byte that forms no whole character is echoed
// and kept as typed where the echo goes to a pipe or a file, and as "?" on
// a terminal; a character not yet whole when Enter comes is kept so, byte by
// byte. A C1 control character and a character of no width of its own are
// echoed and kept as "?". Backspace (8 or 127) takes back the last character
// shown, all its bytes and all its columns (two for a double-byte Shift_JIS
// character and an East Asian Wide or Fullwidth one in UTF-8); ESC clears
// the typed characters; either drops a character not yet whole. Other
// control bytes (C0) and keys without a character are ignored; a character
// that would take the line past max_line_bytes is neither stored nor echoed.
std::string read_line();

} // namespace wave
