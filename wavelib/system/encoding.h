// Which encoding an output stream's reader expects, and which one the keys
// come in, as the system tells it.
#pragma once

#include "program_text.h"

namespace wave::system {

// UTF-8 when the stream is a terminal and the character set of the user's
// locale (LC_ALL, LC_CTYPE or LANG, as setlocale reads them) is UTF-8;
// Shift_JIS for a pipe, a file, and a terminal under any other locale (C
// and POSIX included). A locale that is named but not installed counts by
// its name: UTF-8 when the codeset part of the name says so ("UTF-8" or
// "utf8", in any case). The program's own locale stays "C" afterwards.
TextEncoding text_encoding_of(OutputStream stream);

// The encoding of the typed keys: UTF-8 when standard input is a terminal
// under a UTF-8 locale (as above), Shift_JIS for a pipe, a file and any
// other terminal, whatever standard output is.
TextEncoding keyboard_encoding();

} // namespace wave::system
