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

// Reads a line typed with echo and returns it without its line end. Enter
// ends it and is echoed as CR LF. Backspace (8 or 127) removes the last whole
// character from the line and the screen, in the console's encoding: on a
// Shift_JIS console a double-byte character or else one byte; on a UTF-8
// terminal a UTF-8 sequence where the last bytes form one, else as on a
// Shift_JIS console. ESC clears the line; other control bytes and keys
// without a character are ignored.
std::string read_line();

} // namespace wave
